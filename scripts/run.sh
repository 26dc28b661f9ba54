#!/usr/bin/env bash
# Set-up, build, and run the engine on the bundled sample game, its log lines on
# this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
# Machines without a sound card mix to nothing through the sample's OpenAL settings.
export ALSOFT_CONF="${ALSOFT_CONF:-$PWD/sample/alsoft.conf}"
# A signed-in user of the local peer-to-peer layer, so that the network session starts
# without an error line (README, "The sample").
export KVL_STEAM_USER="${KVL_STEAM_USER:-1}"
# The layer keeps its files in the user's data folder, which a fresh account may not have yet.
mkdir -p "${XDG_DATA_HOME:-$HOME/.local/share}"
# The sample's app on the layer: its stats and leaderboards (README, "The sample"), in the
# layer's root, whose folders only their owner may enter.
steam_app="$(tr -d '[:space:]' < sample/steam_appid.txt)"
steam_app_folder="${KVL_STEAM_ROOT:-${XDG_DATA_HOME:-$HOME/.local/share}/kvl-steam}/apps/$steam_app"
(umask 077 && mkdir -p "$steam_app_folder" && cp sample/steam_schema.txt "$steam_app_folder/schema.txt.new" &&
  mv "$steam_app_folder/schema.txt.new" "$steam_app_folder/schema.txt")
# The game waits up to 10 s for the console client below, so no start-up line is missed.
if [ "$#" -eq 0 ]; then
  set -- -s -wait 10 -d "$PWD/sample/"
fi
port=$(sed -n 's/^[[:space:]]*console_port[[:space:]]*=[[:space:]]*\([0-9]*\).*/\1/p' sample/korvelx.cfg | head -n 1)
port=${port:-20249}
if [ -n "${WAYLAND_DISPLAY:-}${DISPLAY:-}" ]; then
  echo "korvelx: the sample runs in a window on display ${WAYLAND_DISPLAY:-$DISPLAY}; close it, press Escape or Ctrl-C to end it."
else
  echo "korvelx: no display, so the sample runs headless (frames are drawn off screen); Ctrl-C ends it."
fi
echo "korvelx: the game's log lines follow, read from its console on 127.0.0.1:$port."
perl scripts/console.pl "$port" 30 &
client=$!
# The game reads korvelx.cfg from its working folder: it runs in the sample's.
status=0
executable="$PWD/build/default/shell/korvelx"
(cd sample && exec "$executable" "$@") || status=$?
# The client ends when the game closes its connection; one still waiting to connect is stopped.
for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$client" 2>/dev/null || break; sleep 0.2; done
kill "$client" 2>/dev/null || true
wait "$client" 2>/dev/null || true
exit "$status"

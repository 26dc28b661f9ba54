#!/usr/bin/env bash
# Set-up, build, and run the engine on the bundled sample game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
# Machines without a sound card mix to nothing through the sample's OpenAL settings.
export ALSOFT_CONF="${ALSOFT_CONF:-$PWD/sample/alsoft.conf}"
if [ "$#" -eq 0 ]; then
  set -- -s -wait 0 -d "$PWD/sample/"
fi
# The game reads korvelx.cfg from its working folder: it runs in the sample's.
executable="$PWD/build/default/shell/korvelx"
cd sample
exec "$executable" "$@"

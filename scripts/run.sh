#!/usr/bin/env bash
# Set-up, build, and run the engine on the bundled sample game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
if [ -x build/default/shell/korvelx ]; then
  exec build/default/shell/korvelx "$@"
fi
echo "korvelx: the executable is not assembled yet; the engine and application libraries and their tests are built."

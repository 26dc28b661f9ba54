#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine (run as root).
# Quick when everything is already there: apt is only called for missing packages.
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build ccache pkg-config lld
  zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
  dpkg-dev patch libglm-dev libexpat1-dev libpugixml-dev libopenal-dev lua5.1 liblua5.1-0-dev subversion libmimalloc-dev
  libegl-dev libegl-mesa0 libgl1-mesa-dri libepoxy-dev xvfb libsdl2-dev libx11-dev
  libfreetype-dev fonts-dejavu-core
  libsquish-dev libstb-dev libasound2-dev libboost-dev libtbb-dev libprotobuf-dev libassimp-dev
  libbullet-dev libeigen3-dev libnanoflann-dev
  libmeshoptimizer-dev
  libogg-dev libvorbis-dev
  libimgui-dev
  xdotool
  libssl-dev
  libenet-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Lua's source comes from Debian's source package into a cache outside the repository.
bash "$(dirname "$0")/fetch_lua.sh"

#!/usr/bin/env bash
# Fetches Lua 5.1.5 from Debian's lua5.1 source package, with Debian's own patches applied,
# into a cache outside the repository (run as root). lua/CMakeLists.txt copies it into the
# build tree and patches the copy; nothing here ever changes the cache once it is complete.
# Quick when the cache is already there.
set -euo pipefail

cache="${KVL_LUA_CACHE:-/var/cache/korvelx/lua5.1}"
[[ -f "$cache/src/lapi.c" && -f "$cache/src/lua.h" ]] && exit 0

export DEBIAN_FRONTEND=noninteractive
apt_opts=(-q -o DPkg::Lock::Timeout=300)

# dpkg-source unpacks the package and applies Debian's patches.
if ! command -v dpkg-source >/dev/null; then
  apt-get "${apt_opts[@]}" update
  apt-get "${apt_opts[@]}" install -y --no-install-recommends dpkg-dev
fi

# apt-get source needs source entries: mirror the binary entries the machine already has.
if ! grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' \
       /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    awk '/^[[:space:]]*#/ { next }
         /^Types:/ { print "Types: deb-src"; next }
         { print }' /etc/apt/sources.list.d/debian.sources \
      > /etc/apt/sources.list.d/korvelx-src.sources
  elif [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list \
      > /etc/apt/sources.list.d/korvelx-src.list
  else
    echo "fetch_lua.sh: no Debian package sources found to mirror" >&2
    exit 1
  fi
  apt-get "${apt_opts[@]}" update
elif ! apt-cache showsrc lua5.1 2>/dev/null | grep -q '^Package: lua5.1'; then
  apt-get "${apt_opts[@]}" update
fi

# Unpack beside the cache and move the tree into place in one rename, so an interrupted
# fetch never leaves a half-filled cache behind.
parent="$(dirname "$cache")"
mkdir -p "$parent"
work="$(mktemp -d "$parent/.lua5.1-fetch.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# apt downloads as its own unprivileged user when it may write there.
chown _apt "$work" 2>/dev/null || true
(cd "$work" && apt-get "${apt_opts[@]}" source lua5.1)

tree="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'lua5.1-*' | head -n 1)"
if [[ -z "$tree" ]] || ! grep -q '"Lua 5\.1\.5"\|LUA_RELEASE.*5\.1\.5' "$tree/src/lua.h"; then
  echo "fetch_lua.sh: the lua5.1 source package is not Lua 5.1.5" >&2
  exit 1
fi
rm -rf "$cache"
mv "$tree" "$cache"
echo "Lua 5.1.5 source in $cache"

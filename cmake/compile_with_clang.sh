#!/usr/bin/env bash
# Compiler launcher that compiles with clang++ where the build's compiler is g++:
#   compile_with_clang.sh CLANG [LAUNCHER ...] -- CXX ARGS ...
# runs LAUNCHER ... CLANG ARGS ... (CXX, the build's own compiler, is dropped).
# g++'s precompiled-header flags suit clang too: it builds the header into the
# same ".gch" file and finds it there through "-include".
set -eu
clang=$1
shift
launcher=()
while [[ $1 != -- ]]; do
  launcher+=("$1")
  shift
done
shift 2
# Building a precompiled header, clang would read the old one through the same
# "-include" and fail: it is removed first. The header's templates are
# instantiated once in it, not again in every file that uses it.
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; ++i)); do
  if [[ ${args[i]} == -x && ${args[i + 1]} == c++-header ]]; then
    for ((j = 0; j + 1 < ${#args[@]}; ++j)); do
      [[ ${args[j]} == -o ]] && rm -f "${args[j + 1]}"
    done
    args=(-fpch-instantiate-templates "${args[@]}")
    break
  fi
done
exec "${launcher[@]}" "$clang" "${args[@]}"

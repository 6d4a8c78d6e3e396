#!/bin/sh
# Checks Windows binaries for aligned moves of 32- or 64-byte vectors to or
# from memory. 64-bit Windows keeps the stack aligned to 16 bytes only, so
# such a move on a spill slot faults; the build writes every aligned vector
# move as an unaligned one, and this proves it of the binaries themselves.
# Usage: vector_moves_check.sh OBJDUMP BINARY...
set -eu
objdump=$1
shift
listing=$("$objdump" -d --no-show-raw-insn "$@")
wide=$(printf '%s\n' "$listing" | grep -c -E '%[yz]mm' || true)
if [ "$wide" -eq 0 ]; then
  echo "no 32- or 64-byte vector code found in $*: nothing was checked" >&2
  exit 1
fi
aligned=$(printf '%s\n' "$listing" | grep -E '\svmov(dqa|dqa32|dqa64|aps|apd|ntdqa)\s' | grep -E '%[yz]mm' | grep -F '(' || true)
if [ -n "$aligned" ]; then
  printf 'aligned wide vector moves to or from memory:\n%s\n' "$aligned" >&2
  exit 1
fi
echo "$wide instructions on 32- or 64-byte vectors, none an aligned move to or from memory"

#!/bin/sh
# Runs a cross-built Windows program under Wine.
# Usage: tools/wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# PREFIX is a private 64-bit Wine prefix, made on first use (30-60 s) and kept
# for later runs; runs that start together wait for one another to make it.
# Wine's own messages are off unless WINEDEBUG is set. The program's exit
# status is the script's.
set -eu
prefix=$1
shift
# Wine takes only an absolute prefix.
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
export WINEPREFIX="$prefix" WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No .NET or HTML engine: Wine would offer to download them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
flock "$prefix.lock" sh -c 'if [ ! -f "$WINEPREFIX/system.reg" ]; then
  DISPLAY= wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi'
exec wine "$@"

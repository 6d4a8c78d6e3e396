#!/bin/sh
# Runs a cross-built Windows program under Wine.
# Usage: tools/wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# PREFIX is a private 64-bit Wine prefix, made on first use (30-60 s) and kept
# for later runs; runs that start together wait for one another to make it.
# Wine's own messages are off unless WINEDEBUG is set. With WINE_LOGPIXELS
# set (96 is 100 %, 192 is 200 %), the prefix's desktop is scaled to it
# first. The program's exit status is the script's.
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
if [ -n "${WINE_LOGPIXELS:-}" ]; then
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$WINE_LOGPIXELS" /f >/dev/null
  wineserver -w
fi
exec wine "$@"

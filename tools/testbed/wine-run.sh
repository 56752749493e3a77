#!/bin/sh
# Runs one Windows program of the build under the test bed's Wine prefix
# (ctest's cross-compiling emulator). The first argument names Wine's loader
# for the program's bitness: "wine" (32-bit) or "wine64". /usr/bin/wine would
# start a 64-bit program as a child of start.exe instead of running it.
loader=$1
shift
exec "/usr/lib/wine/$loader" "$@"

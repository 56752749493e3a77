#!/bin/sh
# Runs one Windows program of the build under the test bed's Wine prefix
# (ctest's cross-compiling emulator).
exec wine "$@"

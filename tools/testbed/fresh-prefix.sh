#!/usr/bin/env bash
# Runs one Windows program of the build in a Wine prefix of its own, fresh
# from the bed's booted template, and removes the prefix afterwards:
#
#   fresh-prefix.sh LOADER PROGRAM [ARGUMENTS...]     (LOADER: wine or wine64)
#
# For tests that change the machine as an installer does (program files,
# HKLM, the Start menu) beside tests that use the bed's prefix. It runs inside
# a started bed (test.sh): same display, and the bed's cables, whose ends are
# linked into the new prefix too. The exit status is the program's.
set -euo pipefail
loader=$1
shift
bed_prefix=${WINEPREFIX:?"run inside the test bed (tools/testbed/test.sh)"}
TELORA_BUILD=${TELORA_BUILD:?"TELORA_BUILD names the build folder"}
source "$(dirname "$0")/winebed.sh"
telora_wine_environment

prefix="$TELORA_BUILD/testbed/fresh-$$"
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"' EXIT
telora_prefix_up "$prefix"
cp -Pf "$bed_prefix"/dosdevices/com* "$WINEPREFIX/dosdevices/"

status=0
"/usr/lib/wine/$loader" "$@" || status=$?
exit $status

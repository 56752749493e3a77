#!/usr/bin/env bash
# Runs one Windows program of the build in a Wine prefix of its own, fresh
# from the bed's booted template, and removes the prefix afterwards:
#
#   fresh-prefix.sh [--own-display] LOADER PROGRAM [ARGUMENTS...]
#
# LOADER: wine or wine64; anything else is run as a command of its own (a
# command that starts Windows programs itself, with WINEPREFIX and DISPLAY).
# For tests that change the machine as an installer does (program files,
# HKLM, the Start menu) beside tests that use the bed's prefix, and for tests
# whose named objects, PowerPoint registration or windows must meet no other
# test's. It runs inside a started bed (test.sh): the bed's cables, whose ends
# are linked into the new prefix too, and the bed's display unless
# --own-display gives it an X server of its own (its input, foreground
# window, hooks and tray are then its alone). The exit status is the
# program's.
set -euo pipefail
own_display=""
if [ "${1:-}" = --own-display ]; then
    own_display=1
    shift
fi
loader=$1
shift
bed_prefix=${WINEPREFIX:?"run inside the test bed (tools/testbed/test.sh)"}
# The bed's prefix lies in the build's testbed folder, beside the template.
TELORA_BUILD=${TELORA_BUILD:-$(cd "$bed_prefix/../.." && pwd)}
source "$(dirname "$0")/winebed.sh"
telora_wine_environment

prefix="$TELORA_BUILD/testbed/fresh-$$"
xserver=""
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
    [ -n "$xserver" ] && kill "$xserver" 2>/dev/null || true
}
trap cleanup EXIT

if [ -n "$own_display" ]; then
    # Xvfb picks a free display itself and names it on the descriptor.
    displayfile="$TELORA_BUILD/testbed/display-$$"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
    xserver=$!
    for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
    number=$(tr -dc '0-9' <"$displayfile")
    rm -f "$displayfile"
    [ -n "$number" ] || { echo "fresh-prefix.sh: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$number"
fi

telora_prefix_up "$prefix"
cp -Pf "$bed_prefix"/dosdevices/com* "$WINEPREFIX/dosdevices/"

status=0
case "$loader" in
    wine | wine64) "/usr/lib/wine/$loader" "$@" || status=$? ;;
    *) "$loader" "$@" || status=$? ;;
esac
exit $status

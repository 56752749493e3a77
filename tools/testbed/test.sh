#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine:
# the 32-bit product's suite and the same suite built for 64-bit (x64/), in
# one ctest run, so that the tests of both share out the bed by the same
# locks (tests/CMakeLists.txt). The 64-bit build leaves out the scenarios of
# the whole program (label "long") and the tests of code that acts the same
# in either bitness (label "neutral": the wire, the listing, the relay, the
# dialog); its entries end in "_x64".
# Extra arguments go to ctest, e.g.  tools/testbed/test.sh -R SerialLink
set -euo pipefail
source "$(dirname "$0")/winebed.sh"

# Where the run's time went, printed last so that a log's tail shows it.
phases=""
phase_start=$SECONDS
phase_done() {
    phases+=" $1 $((SECONDS - phase_start))s"
    phase_start=$SECONDS
}
finish() {
    local status=$?
    telora_bed_stop
    telora_log "time:${phases} (in all ${SECONDS}s)"
    return $status
}
trap finish EXIT

telora_ensure_packages
phase_done packages
telora_build
phase_done build
telora_bed_start
phase_done bed

telora_log "32-bit and 64-bit suites ($TELORA_BUILD, $TELORA_BUILD/x64)"
cd "$TELORA_BUILD"
# Most tests spend their time waiting on Wine, a cable or a window, not on
# a processor (six at a time left them idle for much of the run):
# eight at a time, as far as their shares allow (tests/CMakeLists.txt).
status=0
ctest --output-on-failure -j 8 --timeout 300 "$@" || status=$?
phase_done tests
exit $status

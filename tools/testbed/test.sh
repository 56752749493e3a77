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

telora_ensure_packages
telora_build
trap telora_bed_stop EXIT
telora_bed_start

telora_log "32-bit and 64-bit suites ($TELORA_BUILD, $TELORA_BUILD/x64)"
cd "$TELORA_BUILD"
# Most tests spend their time waiting on Wine, a cable or a window, not on
# a processor: six at a time, as far as their shares allow
# (tests/CMakeLists.txt).
ctest --output-on-failure -j 6 --timeout 300 "$@"

#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine:
# the 32-bit product's suite, then the same suite built for 64-bit (x64/).
# Extra arguments go to both ctest runs, e.g.  tools/testbed/test.sh -R SerialLink
set -euo pipefail
source "$(dirname "$0")/winebed.sh"

telora_ensure_packages
telora_build
trap telora_bed_stop EXIT
telora_bed_start

status=0
telora_log "32-bit suite ($TELORA_BUILD)"
(cd "$TELORA_BUILD" && ctest --output-on-failure -j 2 --timeout 300 "$@") || status=1
# The scenarios of the whole program (label "long") and the tests of code
# that acts the same in either bitness (label "neutral": the wire, the
# listing, the relay, the dialog) run in the product's suite only; the 64-bit
# suite keeps everything where the bitness matters (the plug-in and its
# loading, the hooks, PowerPoint's automation, end to end through Telora.exe).
telora_log "64-bit suite ($TELORA_BUILD/x64)"
(cd "$TELORA_BUILD/x64" && ctest --output-on-failure -j 2 --timeout 300 -LE "long|neutral" "$@") || status=1
exit $status

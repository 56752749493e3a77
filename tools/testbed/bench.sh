#!/usr/bin/env bash
# Builds the benchmarks and runs them in the test bed. They print their
# measurements and judge no time; arguments go to BenchWindowQuery, e.g.
#   tools/testbed/bench.sh --rounds 500
# TELORA_CAPTURE_PASSES (default 300) sets BenchCapturePass's passes and
# TELORA_SEARCH_RUNS (default 5) BenchPortSearch's runs per row.
# The exit status is non-zero when any benchmark failed to run through.
set -euo pipefail
source "$(dirname "$0")/winebed.sh"

telora_ensure_packages
telora_build --target BenchWindowQuery BenchCapturePass BenchPortSearch BenchPhone BenchPointer BenchSlidePictures PhoneBed
trap telora_bed_stop EXIT
telora_bed_start

status=0
wine "$TELORA_BUILD/bin/BenchWindowQuery.exe" "$@" </dev/null || status=1
wine "$TELORA_BUILD/bin/BenchCapturePass.exe" --passes "${TELORA_CAPTURE_PASSES:-300}" </dev/null || status=1
wine "$TELORA_BUILD/bin/BenchPortSearch.exe" --runs "${TELORA_SEARCH_RUNS:-5}" </dev/null || status=1
wine "$TELORA_BUILD/bin/BenchPhone.exe" </dev/null || status=1
wine "$TELORA_BUILD/bin/BenchPointer.exe" </dev/null || status=1
wine "$TELORA_BUILD/bin/BenchSlidePictures.exe" </dev/null || status=1
# The phone page's presenter view in each browser engine against Telora.exe.
"$(dirname "$0")/fresh-prefix.sh" --own-display node "$(dirname "$0")/../../bench/phone-pictures.js" \
    --bed "$TELORA_BUILD/bin/PhoneBed.exe" </dev/null || status=1
exit $status

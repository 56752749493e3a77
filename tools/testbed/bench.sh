#!/usr/bin/env bash
# Builds the benchmarks and runs them in the test bed. They print their
# measurements and judge nothing; arguments go to BenchWindowQuery, e.g.
#   tools/testbed/bench.sh --rounds 500
set -euo pipefail
source "$(dirname "$0")/winebed.sh"

telora_ensure_packages
telora_build --target BenchWindowQuery
trap telora_bed_stop EXIT
telora_bed_start

wine "$TELORA_BUILD/bin/BenchWindowQuery.exe" "$@" </dev/null

#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine.
# Extra arguments go to ctest, e.g.  tools/testbed/test.sh -R SerialLink
set -euo pipefail
source "$(dirname "$0")/winebed.sh"

telora_ensure_packages
telora_build
trap telora_bed_stop EXIT
telora_bed_start
cd "$TELORA_BUILD"
ctest --output-on-failure -j 2 --timeout 300 "$@"

#!/usr/bin/env bash
# The long wire fuzz: random and mutated handset messages through
# Telora.exe --port on the bed (the suite runs a short version), checking
# every few hundred that Telora lives and still answers.
#   bench/wirefuzz.sh [MESSAGES]      default 100000 per run (with and without a plug-in)
set -euo pipefail
source "$(dirname "$0")/../tools/testbed/winebed.sh"

telora_ensure_packages
telora_build --target WireFuzzTest
trap telora_bed_stop EXIT
telora_bed_start
export TELORA_WIRE_FUZZ_MESSAGES=${1:-100000}
cd "$TELORA_BUILD/bin"
wine WireFuzzTest.exe </dev/null

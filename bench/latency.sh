#!/usr/bin/env bash
# Latency and cost of the link and the capture, side by side with what the
# previous design (a 100 ms poll of the receive queue, a look at PowerPoint
# on every mouse message) measured on the same kind of bed:
#   1. window query round trip, random 0-150 ms pause between requests
#   2. handset key command until the whole slide report arrived
#   3. idle processor time and memory; memory and handles after many
#      "<PPT>"/"<NOPPT>" pairs and listings
#   4. looks and automation calls while the mouse never stops, and a slide
#      change reported in the middle of it
# Prints numbers and judges none.
set -euo pipefail
source "$(dirname "$0")/../tools/testbed/winebed.sh"

telora_ensure_packages
telora_build --target BenchWindowQuery BenchKeyReport BenchIdleCost BenchMouseStorm
trap telora_bed_stop EXIT
telora_bed_start

out="$TELORA_BUILD/bench-latency"
mkdir -p "$out"
status=0
run() {
    local name=$1; shift
    wine "$TELORA_BUILD/bin/$name.exe" "$@" </dev/null >"$out/$name.txt" 2>&1 || status=1
    cat "$out/$name.txt"
}
run BenchWindowQuery --rounds 200 --pause-max 150
run BenchKeyReport --rounds "${TELORA_KEY_ROUNDS:-50}"
run BenchIdleCost --idle-seconds "${TELORA_IDLE_SECONDS:-60}" --cycles "${TELORA_IDLE_CYCLES:-1000}"
run BenchMouseStorm --seconds 10 --changes 20

field() { grep -m1 -o "$2 [0-9.]* [a-z%]*" "$out/$1.txt" | awk '{print $2}' || true; }
cat <<TABLE

                                     previous design            now                     goal
1 window query, random pause   p50   ~65 ms (100.3 back to back) $(field BenchWindowQuery p50) ms                 <= 10 ms
                               p99   101.6 ms                   $(field BenchWindowQuery p99) ms                 <= 25 ms
2 key command to whole report  p50   (poll + look per mouse)     $(field BenchKeyReport p50) ms                 <= 150 ms (floor 100)
                               p99                              $(field BenchKeyReport p99) ms                 <= 250 ms
3 idle processor (Telora+server)     0.05 % + 0.17 %            $(grep -m1 -o 'together [0-9.]* %' "$out/BenchIdleCost.txt" | awk '{print $2}') %               <= 0.25 %
  resident memory                    22.2 MB                    $(grep -m1 'at its end' "$out/BenchIdleCost.txt" | grep -o 'resident [0-9.]*' | awk '{print $2}') MB               <= 24 MB, flat
  handles before/after pairs, listings 35 -> 38 (200 of each)   $(grep -o 'handles [0-9]*' "$out/BenchIdleCost.txt" | awk '{print $2}' | tail -3 | paste -sd' ')          flat
4 mouse storm: looks                 30-55 /s                   $(grep -m1 -o 'looks [0-9.]*' "$out/BenchMouseStorm.txt" | awk '{print $2}') /s                 <= 20 /s
  automation calls                   several hundred /s         $(grep -m1 -o 'calls [0-9.]*' "$out/BenchMouseStorm.txt" | awk '{print $2}') /s                <= 100 /s
  slide change reported        max   -                          $(grep -m1 'until reported' "$out/BenchMouseStorm.txt" | grep -o 'max [0-9.]*' | awk '{print $2}') ms                 <= 250 ms
TABLE
exit $status

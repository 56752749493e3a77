#!/usr/bin/env bash
# The phone page's tap latency alone (bench/phone-pictures.js): a tap on Next
# until the notes, the slide's picture and the next preview show, inside the
# page, in each browser engine, against Telora.exe and the PowerPoint
# stand-in on the bed. Arguments go to phone-pictures.js, e.g.
#   bench/phone-latency.sh --engines webkit --rounds 10 --pause 500
# Prints numbers and judges none.
set -euo pipefail
source "$(dirname "$0")/../tools/testbed/winebed.sh"

telora_ensure_packages
telora_build --target PhoneBed
trap telora_bed_stop EXIT
telora_bed_start

"$TELORA_ROOT/tools/testbed/fresh-prefix.sh" --own-display node "$TELORA_ROOT/bench/phone-pictures.js" \
    --bed "$TELORA_BUILD/bin/PhoneBed.exe" "$@" </dev/null

#!/usr/bin/env bash
# Fuzzes the pure text functions and the phone's request rules with
# libFuzzer (native clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer).
#
#   tools/fuzz.sh [--seconds N | --runs N] [TARGET...]
#
# --seconds: N seconds per target (default 60); --runs: N executions per target.
#
# Targets are the tests/fuzz/Fuzz*.cpp files; each is built into
# build-fuzz/ with the sources it needs and run from an empty corpus kept in
# build-fuzz/corpus/TARGET. A finding stops the run with the crashing input
# saved beside it and a non-zero exit status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${TELORA_FUZZ_BUILD:-$root/build-fuzz}
seconds=60
runs=""
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang libclang-rt-dev >/dev/null 2>&1 ||
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi

# The sources each target links, besides its own file.
declare -A sources=(
    [FuzzHandsetText]="host/core/HandsetText.cpp host/protocol/CommandText.cpp"
    [FuzzListingText]="host/protocol/ListingFormat.cpp"
    [FuzzPluginCommand]="plugin/CommandText.cpp"
    [FuzzSlideTexts]="plugin/SlideTexts.cpp"
    [FuzzDeckText]="tools/pptstub/DeckText.cpp"
    [FuzzPhoneRequest]="host/web/PhoneRequest.cpp host/web/PhoneCommands.cpp host/web/SlidePictureRequests.cpp host/core/HandsetText.cpp host/protocol/CommandText.cpp host/protocol/ListingFormat.cpp plugin/CommandText.cpp"
    [FuzzPhonePairing]="host/web/PhonePairing.cpp"
    [FuzzPhonePointer]="host/web/PhonePointer.cpp"
)
[ ${#targets[@]} -eq 0 ] && targets=("${!sources[@]}")

mkdir -p "$out/objects"
# Each source once, all at a time as the processors allow: the targets share
# most of theirs, and the sanitizers make every unit slow to build.
units=()
for target in "${targets[@]}"; do
    units+=("tests/fuzz/$target.cpp")
    for f in ${sources[$target]}; do units+=("$f"); done
done
object_of() { printf '%s/objects/%s.o' "$out" "${1//\//_}"; }
export -f object_of
export root out
printf '%s\n' "${units[@]}" | sort -u |
    xargs -P "$(nproc)" -I{} bash -c 'clang++ -std=c++17 -O1 -g -fsanitize=fuzzer-no-link,address,undefined \
        -fno-sanitize-recover=undefined -I"$root" -c "$root/{}" -o "$(object_of {})"'

status=0
for target in "${targets[@]}"; do
    binary="$out/$target"
    objects=("$(object_of "tests/fuzz/$target.cpp")")
    for f in ${sources[$target]}; do objects+=("$(object_of "$f")"); done
    clang++ -fsanitize=fuzzer,address,undefined "${objects[@]}" -o "$binary"
    mkdir -p "$out/corpus/$target"
    log="$out/$target.log"
    limit=(-max_total_time="$seconds")
    [ -n "$runs" ] && limit=(-runs="$runs")
    if (cd "$out" && "$binary" "${limit[@]}" -print_final_stats=1 \
            -artifact_prefix="$out/$target-" "$out/corpus/$target" >"$log" 2>&1); then
        executed=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
        took=$(grep -m1 'Done [0-9]* runs in' "$log" | grep -o 'in [0-9]* second' | awk '{print $2}')
        echo "$target: ${executed:-?} executions in ${took:-$seconds} s, no findings"
    else
        echo "$target: FINDING, see $log"
        tail -30 "$log"
        status=1
    fi
done
exit $status

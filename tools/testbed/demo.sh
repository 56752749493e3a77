#!/usr/bin/env bash
# The main job: Telora.exe on one end of the first cable (COM12 by default),
# sharing a small demo folder, and the handset simulator on the other end
# (COM11) in the foreground. Type handset commands at it (help lists them),
# or pipe a script in:
#
#   echo -e "greet\nsend CURRENTWINDOW:\nsleep 500\nquit" | tools/testbed/demo.sh
#
# Arguments go to HandsetSim, e.g. --esf for batched listings. Everything the
# demo started stops when the simulator ends.
set -euo pipefail
source "$(dirname "$0")/winebed.sh"

telora_ensure_packages
telora_build --target Telora --target Telora_0409 --target HandsetSim
# The plug-in is only needed once a handset sends "LIB:"; build it when the
# tree has it.
targets=$(cmake --build "$TELORA_BUILD" --target help)
if grep -qw TeloraDll <<<"$targets"; then
    cmake --build "$TELORA_BUILD" -j "$(nproc)" --target TeloraDll
fi

first_pair=${TELORA_COM_PAIRS%% *}
handset_port=${first_pair%%:*}
telora_port=${first_pair##*:}

share="$TELORA_BUILD/demo/Talks"
rm -rf "$share"
mkdir -p "$share/Team" "$share/Archive 2023"
printf 'demo\n' >"$share/Quarterly review.ppt"
printf 'demo\n' >"$share/Launch.pps"
printf 'demo\n' >"$share/Team/Kick-off.PPT"
printf 'demo\n' >"$share/Archive 2023/Retrospective.ppt"
printf 'not a presentation\n' >"$share/Team/notes.txt"

telora_pid=""
demo_stop() {
    if [ -n "$telora_pid" ]; then
        kill "$telora_pid" 2>/dev/null || true
        wait "$telora_pid" 2>/dev/null || true
    fi
    telora_bed_stop
}
trap demo_stop EXIT
telora_bed_start

telora_log "Telora.exe on COM$telora_port sharing $share (log: $TELORA_BUILD/demo/telora.log)"
wine "$TELORA_BUILD/bin/Telora.exe" --port "$telora_port" --share "$(winepath -w "$share")" \
    </dev/null >"$TELORA_BUILD/demo/telora.log" 2>&1 &
telora_pid=$!

telora_log "HandsetSim on COM$handset_port; try: greet, send CURRENTWINDOW:, send TYPE:.PPT;.PPS;, quit"
# Not exec'd: the trap must still stop Telora and the bed afterwards.
status=0
wine "$TELORA_BUILD/bin/HandsetSim.exe" --port "$handset_port" --greet "$@" || status=$?
exit "$status"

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
telora_build --target Telora --target Telora_0409 --target HandsetSim --target TeloraDll --target POWERPNT

first_pair=${TELORA_COM_PAIRS%% *}
handset_port=${first_pair%%:*}
telora_port=${first_pair##*:}

share="$TELORA_BUILD/demo/Talks"
rm -rf "$share"
mkdir -p "$share/Team" "$share/Archive 2023"
# Decks in the PowerPoint stand-in's own text format.
deck() { printf 'slide\ntitle: %s\nnotes: Welcome everyone.\nslide\ntitle: Numbers\nnotes: Three charts.\nslide\nnotes: Questions?\n' "$1"; }
deck "Quarterly review" >"$share/Quarterly review.ppt"
deck "Launch" >"$share/Launch.pps"
deck "Kick-off" >"$share/Team/Kick-off.PPT"
deck "Retrospective" >"$share/Archive 2023/Retrospective.ppt"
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
# The stand-in plays PowerPoint for the plug-in ("LIB:" and "CALL:").
wine "$TELORA_BUILD/bin/POWERPNT.EXE" /regserver </dev/null >/dev/null 2>&1

telora_log "Telora.exe on COM$telora_port sharing $share (log: $TELORA_BUILD/demo/telora.log)"
# Wine's 32-bit loader itself, so that $! is the program's own process.
/usr/lib/wine/wine "$TELORA_BUILD/bin/Telora.exe" --port "$telora_port" --share "$(winepath -w "$share")" \
    </dev/null >"$TELORA_BUILD/demo/telora.log" 2>&1 &
telora_pid=$!

telora_log "HandsetSim on COM$handset_port; try: greet, send CURRENTWINDOW:, send TYPE:.PPT;.PPS;,"
telora_log "  send LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ, send CALL:POWERPNT.EXE:$(winepath -w "$share/Quarterly review.ppt")<<PPT>,"
telora_log "  send PP11FRAMECLASS:0X74, send PP11FRAMECLASS:0X27, send <NOPPT>, quit"
# Not exec'd: the trap must still stop Telora and the bed afterwards.
status=0
wine "$TELORA_BUILD/bin/HandsetSim.exe" --port "$handset_port" --greet "$@" || status=$?
exit "$status"

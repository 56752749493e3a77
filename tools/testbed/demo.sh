#!/usr/bin/env bash
# The main job: Telora.exe as a user starts it, on a PC whose Microsoft
# Bluetooth stack the bed writes into the registry (the stack present, one
# Bluetooth serial port = the host end of the first cable, COM12, and a
# discoverable radio), with the handset simulator greeting from the other end
# (COM11). Telora finds the handset by itself; pressing Connect confirms it.
#
#   tools/testbed/demo.sh [--no-stack | --radio-off] [HandsetSim arguments]
#
#   --no-stack   no Bluetooth stack: the port list holds COM1 up to COM12 and
#                starts on COM12 (host.xml); Connect probes that port
#   --radio-off  the radio does not accept connections: reminder 2 shows
#
# With DISPLAY set you see the dialog: press Connect, then type handset
# commands at the simulator's prompt (help lists them); press Phone for the
# pairing view in this machine's browser.
# Without a display the demo presses the buttons itself, runs a short
# handset script, then pairs a phone in headless Chromium and looks at the
# remote, and saves a screenshot of each step under build/demo/.
set -euo pipefail
source "$(dirname "$0")/winebed.sh"

mode=stack
case "${1:-}" in
    --no-stack) mode=no-stack; shift ;;
    --radio-off) mode=radio-off; shift ;;
esac
interactive=""
[ -n "${DISPLAY:-}" ] && interactive=1

telora_ensure_packages
telora_build --target Telora --target Telora_0409 --target HandsetSim --target TeloraDll --target POWERPNT

first_pair=${TELORA_COM_PAIRS%% *}
handset_port=${first_pair%%:*}
telora_port=${first_pair##*:}
demo="$TELORA_BUILD/demo"
program="$demo/program"
rm -rf "$demo"
mkdir -p "$program"
# A program folder of its own, so that the demo's host.xml is not the build's.
cp "$TELORA_BUILD"/bin/{Telora.exe,TeloraDll.dll,host.xml} "$TELORA_BUILD"/bin/Telora_*.dll "$program/"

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
wine "$TELORA_BUILD/bin/POWERPNT.EXE" /regserver </dev/null >/dev/null 2>&1

reg_add() { wine reg add "$@" /f </dev/null >/dev/null 2>&1; }
services='HKLM\SYSTEM\CurrentControlSet\Services'
if [ "$mode" = no-stack ]; then
    reg_add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\DemoSerial' /d "COM$telora_port"
    printf '<host ReadPort="%s" WritePort=""/>\n' "$telora_port" >"$program/host.xml"
else
    scan=3
    [ "$mode" = radio-off ] && scan=2
    reg_add "$services\\BthEnum\\Enum" /v Count /t REG_DWORD /d 1
    reg_add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\BthModem0' /d "COM$telora_port"
    reg_add "$services\\BTHUSB\\Enum" /v 0 /d 'BTHDEMO\RADIO'
    reg_add 'HKLM\SYSTEM\CurrentControlSet\Enum\BTHDEMO\RADIO\Device Parameters' /v 'Write Scan Enable' \
        /t REG_DWORD /d "$scan"
fi

# The shared folder (the user's documents, which a plain start shares): two
# talks for the phone to open in the PowerPoint stand-in.
talks="$demo/talks"
mkdir -p "$talks"
printf 'slide\ntitle: Welcome\nnotes: Greet the room and say what the talk is for.\nslide\ntitle: Why phones\nnotes: Every presenter carries one.\nslide\ntitle: Questions\nnotes: Thank the room.\n' >"$talks/Welcome.ppt"
printf 'slide\ntitle: Quarterly review\nnotes: Numbers first.\nslide\ntitle: Next steps\n' >"$talks/Review.pptx"
reg_add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' /v Personal \
    /t REG_EXPAND_SZ /d "$(winepath -w "$talks")"

telora_log "Telora.exe ($mode) from $program (log: $demo/telora.log)"
# Wine's 32-bit loader itself, so that $! is the program's own process.
/usr/lib/wine/wine "$program/Telora.exe" </dev/null >"$demo/telora.log" 2>&1 &
telora_pid=$!

# A left click at (x, y) within the window.
click_in() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}
shot() {
    import -window root -crop 640x400+320+300 +repage "$demo/$1.png"
    telora_log "screenshot $demo/$1.png"
}

dialog=$(telora_window_of Telora) || { telora_log "Telora.exe shows no dialog"; exit 1; }

# The pairing view opens with a key that only this run of Telora.exe knows,
# in the browser its "Phone" button starts. With a display that is this
# machine's browser; without one the demo presses the button itself and a
# stand-in browser keeps the address it is given (Wine hands a web address
# to the first program of its WineBrowser list).
phone_url=""
if [ -n "$interactive" ]; then
    telora_log "phone remote: press Phone in Telora's dialog; the pairing view opens in this machine's browser with the address and the code"
else
    catcher="$demo/browser.sh"
    printf '#!/bin/sh\nprintf "%%s\\n" "$1" >"%s"\n' "$demo/view-url.txt" >"$catcher"
    chmod +x "$catcher"
    reg_add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$catcher"
    sleep 1
    click_in "$dialog" 250 108
    for _ in $(seq 100); do [ -s "$demo/view-url.txt" ] && break; sleep 0.1; done
    wine reg delete 'HKCU\Software\Wine\WineBrowser' /v Browsers /f </dev/null >/dev/null 2>&1 || true
    view_url=$(cat "$demo/view-url.txt" 2>/dev/null || true)
    case "$view_url" in
        http://127.0.0.1:*/pair#k=*)
            phone_url="${view_url%%/pair#k=*}/"
            export TELORA_VIEW_KEY="${view_url##*#k=}"
            telora_log "phone remote: the Phone button opened $view_url; the phone opens $phone_url"
            ;;
        *) telora_log "the Phone button opened no pairing view (${view_url:-nothing})" ;;
    esac
fi

if [ -n "$interactive" ]; then
    telora_log "HandsetSim on COM$handset_port greets for 10 minutes; press Connect in Telora's dialog once it has greeted."
    telora_log "  then try: send CURRENTWINDOW:, send TYPE:.PPT;, send LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ, quit"
    status=0
    wine "$TELORA_BUILD/bin/HandsetSim.exe" --port "$handset_port" --greet --greet-for 600000 "$@" || status=$?
    exit "$status"
fi

# Without a display: the demo is the user.
sleep 2
shot 1-started
if [ "$mode" = radio-off ]; then
    reminder=$(telora_window_of RemindAutoFind) || { telora_log "no reminder"; exit 1; }
    sleep 1
    shot 2-reminder-radio
    telora_log "the radio now accepts connections; closing the reminder"
    reg_add 'HKLM\SYSTEM\CurrentControlSet\Enum\BTHDEMO\RADIO\Device Parameters' /v 'Write Scan Enable' \
        /t REG_DWORD /d 3
    click_in "$reminder" 112 100
    sleep 2
fi

cat >"$demo/handset.script" <<'SCRIPT'
send CURRENTWINDOW:
expect CURRENTWINDOW:FALSE 10000
send TYPE:.PPT;
sleep 2000
send KEMUSTOP
sleep 1000
quit
SCRIPT
wine "$TELORA_BUILD/bin/HandsetSim.exe" --port "$handset_port" --greet --greet-for 60000 \
    --script "$(winepath -w "$demo/handset.script")" "$@" </dev/null >"$demo/handset.log" 2>&1 &
sim_pid=$!
sleep 3
for attempt in 1 2 3; do
    telora_log "pressing Connect (attempt $attempt)"
    click_in "$dialog" 250 58
    for _ in $(seq 40); do grep -q '< NEXT' "$demo/handset.log" && break; sleep 0.25; done
    grep -q '< NEXT' "$demo/handset.log" && break
    # A reminder in the way (no handset heard yet): close it and try again.
    if reminder=$(xdotool search --onlyvisible --name '^RemindAutoFind$' 2>/dev/null | head -1) && [ -n "$reminder" ]; then
        shot "reminder-attempt-$attempt"
        click_in "$reminder" 112 100
        sleep 3
    fi
done
sleep 1
shot 3-linked
status=0
wait "$sim_pid" || status=$?
shot 4-after-commands
if [ -n "$phone_url" ]; then
    # One handset at a time: the presenter ends the handset's link before
    # taking up the phone.
    telora_log "pressing Disconnect"
    click_in "$dialog" 250 58
    sleep 3
    # PowerPoint (the stand-in) is open on the PC, as a presenter has it.
    wine "$TELORA_BUILD/bin/POWERPNT.EXE" </dev/null >/dev/null 2>&1 &
    sleep 2
    # The phone: headless Chromium with the page tests' support.
    tests="$TELORA_ROOT/tools/phonepage/test"
    if [ ! -f "$tests/node_modules/.package-lock.json" ]; then
        (cd "$tests" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
    fi
    node "$TELORA_ROOT/tools/phonepage/demo-phone.js" "$phone_url" "$demo" || status=$?
fi
telora_log "the handset's side: $demo/handset.log"
cat "$demo/handset.log"
exit "$status"

#!/usr/bin/env bash
# Screenshots of Telora's main dialog in every language module, at 96 and at
# 120 dots per inch, of the tray icon's menu and of the installer's pages, as
# PNG files:
#
#   tools/testbed/screenshot.sh [OUTPUT_FOLDER]     (default: build/screenshots)
#
# Each language runs in a process whose LC_ALL makes Wine report that system
# language, so the program picks the module itself. The dialog runs on the
# first cable's port (the port list then shows it) and is closed the way
# taskkill closes a program: WM_CLOSE.
set -euo pipefail
source "$(dirname "$0")/winebed.sh"

telora_ensure_packages
telora_build --target Telora installer
out=$(realpath -m "${1:-$TELORA_BUILD/screenshots}")
mkdir -p "$out"
trap telora_bed_stop EXIT
telora_bed_start

first_pair=${TELORA_COM_PAIRS%% *}
port=${first_pair##*:}
languages="0409:en_US.UTF-8 0407:de_DE.UTF-8 040c:fr_FR.UTF-8 0804:zh_CN.UTF-8 0404:zh_TW.UTF-8"

# Crops the screen to the window's rectangle (plus margin pixels around it).
shoot_window() {
    local id=$1 file=$2 margin=${3:-0}
    eval "$(xdotool getwindowgeometry --shell "$id")"
    import -window root -crop "$((WIDTH + 2 * margin))x$((HEIGHT + 2 * margin))+$((X - margin))+$((Y - margin))" \
        +repage "$file"
}

close_telora() {
    # taskkill sees only programs of its own bitness: ask both kinds.
    local loader
    for loader in wine /usr/lib/wine/wine64; do
        [ -x "$(command -v "$loader")" ] && "$loader" taskkill /im Telora.exe </dev/null >/dev/null 2>&1 || true
    done
    for _ in $(seq 50); do
        pgrep -f 'Telora\.exe' >/dev/null || return 0
        sleep 0.2
    done
    telora_log "Telora.exe did not end after WM_CLOSE"
}

start_telora() {
    local locale=$1
    LC_ALL=$locale wine "$TELORA_BUILD/bin/Telora.exe" --port "$port" --share 'C:\users\Public\Documents' \
        </dev/null >/dev/null 2>&1 &
}

for dpi in 96 120; do
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
    for entry in $languages; do
        language=${entry%%:*}
        start_telora "${entry#*:}"
        id=$(telora_window_of Telora) || { telora_log "no dialog for $language"; close_telora; continue; }
        sleep 1  # the first paint
        shoot_window "$id" "$out/main-$language-$dpi.png"
        telora_log "$out/main-$language-$dpi.png"
        close_telora
    done
done

# The tray menu, in English at 96 dpi: hide the dialog with its hide button,
# then right-click the icon in Wine's tray window.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f </dev/null >/dev/null 2>&1
start_telora en_US.UTF-8
if id=$(telora_window_of Telora); then
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$id")"
    xdotool mousemove $((X + 275)) $((Y + 11)) click 1
    sleep 1
    tray=$(xdotool search --name '^Wine System Tray$' | head -1)
    eval "$(xdotool getwindowgeometry --shell "$tray")"
    xdotool mousemove $((X + 13)) $((Y + 32)) click 3
    sleep 1
    import -window root -crop 180x70+0+0 +repage "$out/tray-menu-0409.png"
    telora_log "$out/tray-menu-0409.png"
    xdotool key Escape
fi
close_telora

# The installer's pages, clicked through with its default button (Next,
# Install, Finish at the bottom right): in English on a PC without
# PowerPoint, then in German as an upgrade once a 64-bit PowerPoint (the
# 64-bit stand-in) is registered, whose finish page names the other build.
installer=$(ls "$TELORA_BUILD"/Telora-*-setup.exe | head -1)

# "Telora Setup", "Installation von Telora", ...; the main dialog is just "Telora".
installer_window() { telora_window_matching '.Telora|Telora.'; }

press_default_button() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH - 138)) $((Y + HEIGHT - 26)) click 1
}

# run_installer LOCALE NAME PAGES...: shoots the named pages of welcome,
# components, folder and finish as installer-PAGE-NAME.png.
run_installer() {
    local locale=$1 name=$2 page id
    shift 2
    LC_ALL=$locale wine "$installer" </dev/null >/dev/null 2>&1 &
    local pid=$!
    id=$(installer_window) || { telora_log "no installer window"; kill "$pid" 2>/dev/null; return 1; }
    for page in welcome components folder finish; do
        # The install itself runs between the folder and the finish page.
        if [ "$page" = finish ]; then sleep 4; else sleep 1; fi
        if [[ " $* " == *" $page "* ]]; then
            shoot_window "$id" "$out/installer-$page-$name.png"
            telora_log "$out/installer-$page-$name.png"
        fi
        press_default_button "$id"
    done
    wait "$pid" || telora_log "the installer ended with an error"
}

run_installer en_US.UTF-8 en welcome components folder finish
/usr/lib/wine/wine64 "$TELORA_BUILD/x64/bin/POWERPNT.exe" /regserver </dev/null >/dev/null 2>&1
run_installer de_DE.UTF-8 de welcome finish

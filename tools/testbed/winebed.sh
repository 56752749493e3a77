# Shared set-up of the Wine test bed, sourced by test.sh, demo.sh and bench.sh.
# Everything it starts is recorded by pid and stopped by telora_bed_stop.

TELORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TELORA_BUILD=${TELORA_BUILD:-$TELORA_ROOT/build}
# Null-modem cables of the bed: each pair of COM port numbers is one cable.
# The last two lie above every port a search probes (below), so that tests
# that open their port by number run there beside the searches.
TELORA_COM_PAIRS=${TELORA_COM_PAIRS:-"11:12 13:14 15:16 17:18 79:80 81:82"}
export TELORA_COM_PAIRS
# Cables for the port search, 70 of them: host ends COM1-COM10 and
# COM19-COM78 (around the cables above), each joined to COM<n+100>. A search
# without the Bluetooth stack probes COM1 up to its highest candidate, so the
# handsets' ends lie above every host end.
TELORA_SEARCH_PAIRS=${TELORA_SEARCH_PAIRS:-$(for n in $(seq 1 10) $(seq 19 78); do printf '%d:%d ' "$n" $((n + 100)); done)}
export TELORA_SEARCH_PAIRS

telora_log() { printf '[testbed] %s\n' "$*" >&2; }

# The X window of a visible window with exactly that title; waits up to 20 s.
telora_window_of() { telora_window_matching "^$1\$"; }

# The X window of a visible window whose title matches the regular
# expression; waits up to 20 s.
telora_window_matching() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}

# Installs the Debian packages the build and the bed need, when missing. The
# product is 32-bit: Wine then needs its 32-bit loader (wine32, from the i386
# architecture) beside wine64, which still runs the 64-bit build.
telora_ensure_packages() {
    local wanted=(cmake ninja-build gcc
                  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
                  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                  wine wine64 wine32:i386 xvfb xauth googletest)
    # The skin's bitmaps are drawn at build time; Chinese texts need a CJK
    # font; screenshots need ImageMagick and xdotool; the installer and the
    # portable zip need NSIS and zip.
    wanted+=(python3 fonts-wine fonts-wqy-zenhei imagemagick xdotool nsis zip)
    # The phone remote's web server: header-only HTTP (Boost.Beast) and JSON.
    wanted+=(libboost-dev nlohmann-json3-dev)
    # The phone page: its QR encoder is bundled from node-qrcode-generator;
    # its tests drive three engines (Chromium and Firefox ESR through npm's
    # puppeteer-core, WebKit's MiniBrowser through WebKitWebDriver and npm's
    # selenium-webdriver) and read the pairing view's QR code back with
    # zbarimg.
    wanted+=(node-qrcode-generator chromium firefox-esr webkit2gtk-driver zbar-tools nodejs)
    # Recommended packages come too: Wine's X11 driver loads several X
    # libraries (XInput, XRender, ...) that are only recommended.
    local missing=()
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    # Some Node.js builds carry npm themselves; Debian's comes as a package.
    command -v npm >/dev/null || missing+=(npm)
    [ ${#missing[@]} -eq 0 ] && return 0
    telora_log "installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    if [ "$(dpkg --print-architecture)" = amd64 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Configures and builds the 32-bit product in TELORA_BUILD (and with it the
# 64-bit configuration in TELORA_BUILD/x64). A folder configured with another
# toolchain, as every build folder was before the product became 32-bit, is
# configured afresh: CMake keeps the compilers it found first.
telora_build() {
    local toolchain="$TELORA_ROOT/cmake/mingw-w64-i686.cmake"
    local cache="$TELORA_BUILD/CMakeCache.txt"
    if [ -f "$cache" ] && ! grep -qx "CMAKE_TOOLCHAIN_FILE:[A-Z]*=$toolchain" "$cache"; then
        telora_log "configuring $TELORA_BUILD afresh for the 32-bit toolchain"
        rm -rf "$cache" "$TELORA_BUILD/CMakeFiles" "$TELORA_BUILD/x64"
    fi
    # Ninja keeps both cores busy across the two bitnesses (the 64-bit build
    # runs inside this one); a folder made with another generator starts over.
    if [ -f "$cache" ] && ! grep -qx "CMAKE_GENERATOR:INTERNAL=Ninja" "$cache"; then
        telora_log "configuring $TELORA_BUILD afresh for Ninja"
        rm -rf "$cache" "$TELORA_BUILD/CMakeFiles" "$TELORA_BUILD/x64"
    fi
    cmake -G Ninja -S "$TELORA_ROOT" -B "$TELORA_BUILD" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$TELORA_BUILD" -j "$(nproc)" "$@"
    mkdir -p "$TELORA_BUILD/testbed"
    local relay="$TELORA_BUILD/testbed/nullmodem"
    if [ ! -x "$relay" ] || [ "$TELORA_ROOT/tools/testbed/nullmodem.c" -nt "$relay" ]; then
        cc -O2 -Wall -Wextra -o "$relay" "$TELORA_ROOT/tools/testbed/nullmodem.c"
    fi
    local holder="$TELORA_BUILD/testbed/desktop-holder.exe"
    if [ ! -f "$holder" ] || [ "$TELORA_ROOT/tools/testbed/desktop-holder.c" -nt "$holder" ]; then
        i686-w64-mingw32-gcc -O2 -Wall -Wextra -mwindows -o "$holder" "$TELORA_ROOT/tools/testbed/desktop-holder.c"
    fi
}

_telora_pids=()

telora_bed_stop() {
    if [ -n "${WINEPREFIX:-}" ] && [ -n "${_telora_wineserver_started:-}" ]; then
        wineserver -k >/dev/null 2>&1 || true
    fi
    for pid in "${_telora_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${_telora_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    _telora_pids=()
}

_telora_free_display() {
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { echo "$n"; return; }
    done
    return 1
}

# Boots the template prefix that every prefix of the bed is copied from,
# once. A prefix booted while only wine64 was installed cannot start any
# program once wine32 is: the marker says the template was booted with both.
telora_boot_template() {
    local template="$TELORA_BUILD/testbed/prefix-template"
    local marker="$template/.telora-booted-with-wine32"
    if [ ! -f "$template/system.reg" ] || [ ! -f "$marker" ]; then
        telora_log "booting a Wine prefix (once)"
        rm -rf "$template"
        WINEPREFIX="$template" wineboot -i >/dev/null 2>&1
        WINEPREFIX="$template" wineserver -w >/dev/null 2>&1 || true
        [ -f "$template/system.reg" ] || { telora_log "the Wine prefix did not boot"; return 1; }
        touch "$marker"
    fi
}

# The environment of every Wine program of the bed: no Wine logging, no
# Mono or Gecko prompts, a prefix for both bitnesses, and no winemenubuilder,
# which would turn each shortcut an installer makes into a menu entry of the
# Linux user.
telora_wine_environment() {
    export WINEDEBUG=${WINEDEBUG:--all}
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d"}
    export WINEARCH=win64
}

# Makes WINEPREFIX a fresh copy of the booted template and starts its one
# wineserver (stopped by telora_bed_stop, or by the caller with wineserver -k).
telora_prefix_up() {
    export WINEPREFIX=$1
    rm -rf "$WINEPREFIX"
    cp -a "$TELORA_BUILD/testbed/prefix-template" "$WINEPREFIX"
    # Wine's own fonts (Tahoma, MS Sans Serif, Marlett...) as a Windows
    # system has them; Wine finds them in the prefix's Fonts folder.
    cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true

    wineserver -p >/dev/null 2>&1
    _telora_wineserver_started=1
    # The first Wine program starts Wine's services, which live as long as the
    # wineserver and keep the standard handles they inherited. Start them here,
    # away from ctest's output pipes, or ctest waits for them forever.
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    # Without a window manager Wine waits 2 s whenever one of its managed
    # windows is hidden or destroyed; unmanaged windows skip that wait.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
    # A crashing program must fail its test at once, not wait on a crash dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 || true
    # Without a debugger to attach, a crash on any thread ends the process at
    # once; an attached winedbg was seen to hang a crashed test until ctest's
    # time-out.
    # 32-bit programs read the 32-bit registry view, which has its own.
    local view
    for view in 64 32; do
        wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f /reg:$view \
            </dev/null >/dev/null 2>&1 || true
    done
}

# Starts Xvfb (when no display is given), a fresh Wine prefix copied from a
# booted template, one wineserver for the whole run and the null-modem relay.
telora_bed_start() {
    telora_wine_environment

    if [ -z "${DISPLAY:-}" ]; then
        local n
        n=$(_telora_free_display) || { telora_log "no free X display"; return 1; }
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        _telora_pids+=($!)
        export DISPLAY=":$n"
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    fi

    telora_boot_template || return 1
    telora_prefix_up "$TELORA_BUILD/testbed/prefix"

    local fifo="$TELORA_BUILD/testbed/nullmodem.ready"
    rm -f "$fifo"
    # shellcheck disable=SC2086
    "$TELORA_BUILD/testbed/nullmodem" "$WINEPREFIX/dosdevices" $TELORA_COM_PAIRS $TELORA_SEARCH_PAIRS >"$fifo" &
    _telora_pids+=($!)
    for _ in $(seq 50); do grep -q ready "$fifo" 2>/dev/null && break; sleep 0.1; done
    grep -q ready "$fifo" || { telora_log "null-modem relay did not start"; return 1; }

    # Wine's desktop process keeps the output of the program that started it:
    # start it here, before any test, and keep it up for the whole run.
    wine "$TELORA_BUILD/testbed/desktop-holder.exe" </dev/null >/dev/null 2>&1 &
    _telora_pids+=($!)
    for _ in $(seq 100); do pgrep -f 'explorer.exe /desktop' >/dev/null && break; sleep 0.1; done
    pgrep -f 'explorer.exe /desktop' >/dev/null || { telora_log "Wine's desktop did not start"; return 1; }
}

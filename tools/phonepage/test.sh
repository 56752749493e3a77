#!/usr/bin/env bash
# Runs the phone page's tests against mock-server.js on 127.0.0.1 and a free
# port: the page as bundle.sh assembles it, in three browser engines, one
# after the other: Debian's Chromium, Firefox ESR and WebKit
# (webkit2gtk-driver's MiniBrowser, on an Xvfb display of its own when no
# DISPLAY is set). The packages are in the bed's list (winebed.sh).
# TELORA_ENGINES="webkit" runs one engine alone. The files that need no
# browser (*.once.js: the server's contract, the language tables) run once.
# Arguments go to node's test runner, e.g. a test file or
# --test-name-pattern=lock. TELORA_PAGE_SHOTS=docs saves the screenshots.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${TELORA_BUILD:-$root/build}/phonepage
mkdir -p "$work"
[ -n "${TELORA_PAGE_SHOTS:-}" ] && export TELORA_PAGE_SHOTS=$(cd "$root" && realpath -m "$TELORA_PAGE_SHOTS")

bash "$here/bundle.sh" "$work/web"

# puppeteer-core and selenium-webdriver, from the lock file; neither
# downloads a browser or a driver.
stamp="$here/test/node_modules/.package-lock.json"
if [ ! -f "$stamp" ] || [ "$here/test/package-lock.json" -nt "$stamp" ]; then
    (cd "$here/test" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi

log="$work/mock-server.log"
# Gone before the server starts, so no earlier run's address is read.
rm -f "$log"
# The PC's LAN address is one of TEST-NET-1: the test phone that follows the
# QR code's link reaches it through a proxy to 127.0.0.1.
node "$here/mock-server.js" --root "$work/web" --lan 192.0.2.10 > "$log" 2>&1 &
mock=$!
trap 'kill "$mock" 2>/dev/null || true' EXIT
url=""
for _ in $(seq 100); do
    url=$(sed -n 's/^mock-server listening //p' "$log" 2>/dev/null || true)
    [ -n "$url" ] && break
    kill -0 "$mock" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
done
[ -n "$url" ] || { echo "test.sh: the mock server did not start" >&2; exit 1; }

cd "$here/test"
options=()
files=()
for a in "$@"; do
    case "$a" in -*) options+=("$a") ;; *) files+=("$a") ;; esac
done
engines=${TELORA_ENGINES:-chromium firefox webkit}
if [[ " $engines " == *" webkit "* && -z "${DISPLAY:-}" ]]; then
    # Xvfb picks a free display itself and names it on the descriptor.
    rm -f "$work/display"
    Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill "$mock" "$xvfb" 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "test.sh: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(tr -d '[:space:]' < "$work/display")"
fi
export TELORA_PAGE_URL=$url TELORA_PAGE_BACKEND=mock
status=0
if [ ${#files[@]} -eq 0 ]; then
    node --test --test-concurrency=1 "${options[@]}" *.once.js || status=1
    files=(*.test.js)
fi
for engine in $engines; do
    echo "# engine: $engine"
    start=$SECONDS
    TELORA_ENGINE=$engine node --test --test-concurrency=1 "${options[@]}" "${files[@]}" || status=1
    echo "# engine: $engine took $((SECONDS - start)) s"
done
exit $status

#!/usr/bin/env bash
# Runs the phone page's tests against mock-server.js on 127.0.0.1 and a free
# port: the page as bundle.sh assembles it, in Debian's Chromium (chromium,
# zbar-tools and node-qrcode-generator are in the bed's package list).
# Arguments go to node's test runner, e.g. a test file or
# --test-name-pattern=lock. TELORA_PAGE_SHOTS=docs saves the screenshots.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${TELORA_BUILD:-$root/build}/phonepage
mkdir -p "$work"
[ -n "${TELORA_PAGE_SHOTS:-}" ] && export TELORA_PAGE_SHOTS=$(cd "$root" && realpath -m "$TELORA_PAGE_SHOTS")

bash "$here/bundle.sh" "$work/web"

# puppeteer-core alone, from the lock file; it never downloads a browser.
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
[ ${#files[@]} -eq 0 ] && files=(*.test.js)
TELORA_PAGE_URL=$url TELORA_PAGE_BACKEND=mock node --test --test-concurrency=1 "${options[@]}" "${files[@]}"

#!/usr/bin/env bash
# Assembles the files Telora.exe serves to the phone and the pairing view into
# OUTDIR: the page's files from res/web and the QR encoder from Debian's
# node-qrcode-generator. Leading blanks, blank lines and whole-line comments
# are dropped (a file's opening "//" block, which carries the encoder's
# copyright notice, stays). Fails when the encoder's package is
# missing or the whole exceeds the page's budget.
#
#   tools/phonepage/bundle.sh OUTDIR
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
out=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
web=$(cd "$here/../../res/web" && pwd)
encoder=/usr/share/javascript/qrcode-generator/qrcode.js
budget=100000

# What is served, in the order of the list the resource script names.
files=(index.html app.css app.js i18n.js manifest.webmanifest icon.svg pair.html pair.js)

if [ ! -f "$encoder" ]; then
    echo "bundle.sh: $encoder is missing: install Debian's node-qrcode-generator" >&2
    exit 1
fi

# Also drops a line that is a whole /* ... */ comment (the style sheet's).
trim() {
    awk 'BEGIN { head = 1 }
         head && /^\/\// { print; next }
         { head = 0; sub(/^[ \t]+/, "")
           if ($0 == "" || $0 ~ /^\/\// || $0 ~ /^\/\*.*\*\/$/) next; print }' "$1"
}

mkdir -p "$out"
for f in "${files[@]}"; do
    case "$f" in
        *.js|*.css|*.html) trim "$web/$f" > "$out/$f" ;;
        *) cp "$web/$f" "$out/$f" ;;
    esac
done
trim "$encoder" > "$out/qrcode.js"

total=0
for f in "${files[@]}" qrcode.js; do
    total=$((total + $(wc -c < "$out/$f")))
done
echo "phone page: ${#files[@]} files and qrcode.js, $total bytes (budget $budget)"
if [ "$total" -gt "$budget" ]; then
    echo "bundle.sh: the served files take $total bytes, more than $budget" >&2
    exit 1
fi

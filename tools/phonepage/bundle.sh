#!/usr/bin/env bash
# Assembles the files Telora.exe serves to the phone and the pairing view into
# OUTDIR: the page's files from res/web, app.js and pair.js each joined from
# their folder's files in a fixed order inside one function (plain
# concatenation, no loader), and the QR encoder from Debian's
# node-qrcode-generator. Leading blanks, blank lines and whole-line comments
# are dropped (a file's opening "//" block, which carries the encoder's
# copyright notice, stays). Fails when the encoder's package is missing or
# either part exceeds its budget: what the phone loads, and the pairing view,
# which only the PC's browser loads and which carries the QR encoder.
#
#   tools/phonepage/bundle.sh OUTDIR
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
out=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
web=$(cd "$here/../../res/web" && pwd)
encoder=/usr/share/javascript/qrcode-generator/qrcode.js
phone_budget=100000
view_budget=120000

# The remote's parts, in the order they are joined: base.js first (the
# names every part uses), main.js last (it wires the parts and starts). A
# new concern (the slide's pictures, the pointer) is a file of its own
# listed before main.js.
remote=(base.js texts.js token.js send.js follow.js stream.js pairing.js screen.js show.js render.js sheets.js pictures.js pointer.js main.js)
# The pairing view's parts: its texts join i18n.js's catalog first.
view=(texts.js view.js)

# What is served, in the order of the list the resource script names.
copied=(index.html app.css i18n.js manifest.webmanifest icon.svg pair.html)
phone_files=(index.html app.css app.js i18n.js manifest.webmanifest icon.svg)
view_files=(pair.html app.css i18n.js pair.js qrcode.js)

if [ ! -f "$encoder" ]; then
    echo "bundle.sh: $encoder is missing: install Debian's node-qrcode-generator" >&2
    exit 1
fi

# Also drops a line that is a whole /* ... */ comment (the style sheet's).
trim() {
    awk 'BEGIN { head = 1 }
         head && /^\/\// { print; next }
         { head = 0; sub(/^[ \t]+/, "")
           if ($0 == "" || $0 ~ /^\/\// || $0 ~ /^\/\*.*\*\/$/) next; print }' "$@"
}

# The folder's parts inside one function: they share its names and leave
# none behind in the page.
join() {
    local folder=$1
    shift
    local parts=()
    for part in "$@"; do parts+=("$web/$folder/$part"); done
    # Every part is listed, and every file of the folder is a listed part.
    for f in "$web/$folder"/*.js; do
        case " $* " in *" $(basename "$f") "*) ;; *) echo "bundle.sh: $f is in no list" >&2; exit 1 ;; esac
    done
    { printf '(function () {\n'"'"'use strict'"'"';\n'; cat "${parts[@]}"; printf '})();\n'; } | trim
}

mkdir -p "$out"
for f in "${copied[@]}"; do
    case "$f" in
        *.js|*.css|*.html) trim "$web/$f" > "$out/$f" ;;
        *) cp "$web/$f" "$out/$f" ;;
    esac
done
join remote "${remote[@]}" > "$out/app.js"
join pair "${view[@]}" > "$out/pair.js"
trim "$encoder" > "$out/qrcode.js"

bytes() {
    local total=0
    for f in "$@"; do total=$((total + $(wc -c < "$out/$f"))); done
    echo "$total"
}
phone=$(bytes "${phone_files[@]}")
view_total=$(bytes "${view_files[@]}")
echo "phone page: $phone bytes (budget $phone_budget); pairing view: $view_total bytes with the QR encoder (budget $view_budget)"
if [ "$phone" -gt "$phone_budget" ]; then
    echo "bundle.sh: the phone's files take $phone bytes, more than $phone_budget" >&2
    exit 1
fi
if [ "$view_total" -gt "$view_budget" ]; then
    echo "bundle.sh: the pairing view's files take $view_total bytes, more than $view_budget" >&2
    exit 1
fi

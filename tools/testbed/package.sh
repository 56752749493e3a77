#!/usr/bin/env bash
# Builds the installer and the portable zip (both builds inside) into the
# build folder:  Telora-<version>-setup.exe  and  Telora-<version>-portable.zip
set -euo pipefail
source "$(dirname "$0")/winebed.sh"

telora_ensure_packages
telora_build --target installer portable_zip
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$TELORA_BUILD/CMakeCache.txt")
for file in "Telora-$version-setup.exe" "Telora-$version-portable.zip"; do
    [ -f "$TELORA_BUILD/$file" ] || { telora_log "$file was not made (makensis and zip missing?)"; exit 1; }
    telora_log "$TELORA_BUILD/$file"
done

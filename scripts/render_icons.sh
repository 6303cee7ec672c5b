#!/usr/bin/env bash
# Renders the program's icon from its one source, packaging/icons/quorvel.svg:
# a PNG for each size the desktop's icon theme and the Windows icon use, and
# the Windows .ico packed from them (the 256-pixel image kept as PNG, as
# Windows expects). The results are checked in, so that building needs
# neither tool; the icons test renders them again and compares.
#   render_icons.sh [FOLDER]   writes into FOLDER, by default packaging/icons
set -euo pipefail
icons="$(cd "$(dirname "$0")/../packaging/icons" && pwd)"
out=${1:-$icons}
sizes=(16 24 32 48 64 128 256)

pngs=()
for size in "${sizes[@]}"; do
  rsvg-convert --width "$size" --height "$size" --output "$out/quorvel-$size.png" \
    "$icons/quorvel.svg"
  [ "$size" = 256 ] || pngs+=("$out/quorvel-$size.png")
done
icotool --create --output "$out/quorvel.ico" "${pngs[@]}" --raw="$out/quorvel-256.png"

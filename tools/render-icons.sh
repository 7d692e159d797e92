#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the PNG icons from the hand-drawn SVGs in packaging/icons/hicolor/scalable/apps/ into
# packaging/icons/hicolor/NxN/apps/. The PNGs are committed, so building and installing need no
# renderer; run this after changing an SVG (needs rsvg-convert from librsvg2-bin).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
icons=$root/packaging/icons/hicolor
command -v rsvg-convert >/dev/null || {
    echo "render-icons: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2
    exit 1
}
for svg in "$icons"/scalable/apps/*.svg; do
    name=$(basename "$svg" .svg)
    for size in 16 24 32 48 64 128 256; do
        mkdir -p "$icons/${size}x$size/apps"
        rsvg-convert -w "$size" -h "$size" "$svg" -o "$icons/${size}x$size/apps/$name.png"
    done
done

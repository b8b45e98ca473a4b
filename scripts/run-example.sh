#!/usr/bin/env bash
# Builds the module and faxtool, then shows the bundled example: its pages, and the pages converted
# to PNG files and to one PDF.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native --target faxtool fax
out=build/example
mkdir -p "$out"
faxtool=build/native/bin/faxtool
"$faxtool" info examples/letter.tqx
"$faxtool" convert --force -f png -o "$out/letter-%03d.png" examples/letter.tqx
"$faxtool" convert --force -f pdf -o "$out/letter.pdf" examples/letter.tqx
echo "PNG pages: $(ls "$out"/letter-*.png | tr '\n' ' ')"
echo "PDF: $out/letter.pdf"

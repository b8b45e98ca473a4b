#!/usr/bin/env bash
# Builds the module and faxtool (not the tests), then shows the bundled example: its pages, and
# the pages converted to PNG files and to one PDF.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh example

out=build/example
mkdir -p "$out"
log=$out/build.log
echo "Building the module and faxtool in build/native (log: $log)"
if ! { cmake --preset native -DFAX_BUILD_TESTING=OFF && cmake --build --preset native --target faxtool fax; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "The build failed; the whole log is in $log" >&2
  exit 1
fi

faxtool=build/native/bin/faxtool
"$faxtool" info examples/letter.tqx
"$faxtool" convert --force -f png -o "$out/letter-%03d.png" examples/letter.tqx
"$faxtool" convert --force -f pdf -o "$out/letter.pdf" examples/letter.tqx
echo
echo "PNG pages: $(ls "$out"/letter-*.png | tr '\n' ' ')"
echo "PDF: $out/letter.pdf"

#!/usr/bin/env bash
# Makes the benchmark's page classes as Group 3 faxes (TIFF, "II"), one file per class, in DIR:
#   fine_text, normal_text  a man page rendered by Ghostscript at 204x196 and 204x98
#   white_on_black          text pages inverted: long black runs on every row
#   noise                   dense dithered noise
#   copier_border           a text page inside a thick black border
#   blank_white, blank_black
# Usage: make_pages.sh DIR [MAN_PAGE]   (MAN_PAGE defaults to bash(1))
set -euo pipefail

dir=$1
man_page=${2:-/usr/share/man/man1/bash.1.gz}
width=1728 height=2292  # A4 at 204 x 196 pixels per inch, the width a fax line has

mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

zcat -f "$man_page" | groff -man -Tps -P-pa4 >"$work/page.ps"
render() {  # resolution, output
  gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=a4 "$@" "$work/page.ps"
}
render -sDEVICE=tiffg3 -r204x196 -o "$dir/fine_text.tif"
render -sDEVICE=tiffg3 -r204x98 -o "$dir/normal_text.tif"
# Bitmaps of the first pages, widened to the fax line.
render -sDEVICE=pbmraw -r204x196 -dFirstPage=1 -dLastPage=4 -o "$work/text%d.pbm"

g3() {  # PBM on stdin, TIFF out: one strip per page, as the rendered pages have
  pamtotiff -g3 -rowsperstrip "$height" "$@"
}
fax_width() { pnmpad -white -width "$width" -halign 0 "$1"; }

rm -f "$dir/white_on_black.tif"
for page in "$work"/text?.pbm; do
  [ -e "$dir/white_on_black.tif" ] && append=-append || append=
  fax_width "$page" | pnminvert | g3 $append -output "$dir/white_on_black.tif"
done
pgmnoise -randomseed 1 "$width" "$height" | pamditherbw | g3 >"$dir/noise.tif"
# The paper's edge and the copier's dark lid: 120 pixels each side, 160 rows top and bottom.
fax_width "$work/text1.pbm" | pnmcut -left 120 -top 160 -width $((width - 240)) -height $((height - 320)) |
  pnmpad -black -left 120 -right 120 -top 160 -bottom 160 | g3 >"$dir/copier_border.tif"
pbmmake -white "$width" "$height" | g3 >"$dir/blank_white.tif"
pbmmake -black "$width" "$height" | g3 >"$dir/blank_black.tif"

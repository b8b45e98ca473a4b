#!/usr/bin/env bash
# Makes letter.tqx, the example fax: three A4 pages of text rendered by netpbm's pbmtext, page 1
# and 3 at fine resolution (196 rows per inch), page 2 at normal resolution (98 rows per inch).
# Run from anywhere after building faxtool; FAXTOOL names another faxtool binary.
set -euo pipefail
cd "$(dirname "$0")"
faxtool=${FAXTOOL:-../build/native/bin/faxtool}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# An A4 fax page is 1728 pixels across (204 dpi) and 297 mm long: 2292 rows fine, 1146 normal.
# The text is drawn three times its size, about 10 point at 204 dpi; a normal page keeps every
# other row, as a fax machine scanning at half the vertical resolution would.
page() {  # page RESOLUTION OUTPUT < text
  local rows=2292 squash=cat
  if [ "$1" = normal ]; then rows=1146 squash="pamscale -xscale 1 -yscale 0.5 -nomix"; fi
  pbmtext -nomargins | pamenlarge 3 | $squash |
    pnmpad -white -left 120 -top $((rows / 14)) |
    pnmpad -white -width 1728 -height "$rows" -halign 0 -valign 0 > "$2"
}

page fine "$work/1.pbm" <<'TEXT'
FAX MESSAGE - page 1 of 3

To:      Accounts, Harbour Street office
From:    Purchasing
Date:    12 March
Subject: Order 4471, delivery and invoice

Please find the delivery note for order 4471 on page 2 and
our remarks on the invoice on page 3.

The goods arrived complete and in good order. We ask you
to correct the unit price of item 3 before we pay.

This page was sent at fine resolution (196 lines per inch).
TEXT

page normal "$work/2.pbm" <<'TEXT'
DELIVERY NOTE - page 2 of 3

Order 4471

Item 1: paper, A4, 80 g/m2 - 12 boxes
Item 2: toner cartridges - 4
Item 3: binding covers - 25 packs

Received complete.

This page was sent at normal resolution (98 lines per inch):
half as many rows, each twice as tall.
TEXT

page fine "$work/3.pbm" <<'TEXT'
REMARKS ON THE INVOICE - page 3 of 3

Item 3 is charged at 14.50 a pack; the agreed price is 12.90.
Please send a corrected invoice for 25 packs at 12.90.

Thank you.

Purchasing
TEXT

"$faxtool" make --force -o letter.tqx \
  --resolution fine "$work/1.pbm" --resolution normal "$work/2.pbm" --resolution fine "$work/3.pbm"
ls -l letter.tqx

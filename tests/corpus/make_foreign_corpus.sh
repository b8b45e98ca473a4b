#!/usr/bin/env bash
# Makes fax files with encoders other than our own, from a real manual page, for the test suite and
# for anything else that wants pages coded by others.
#
#   make_foreign_corpus.sh OUTDIR [NAME...]   make every file, or only the named ones, in OUTDIR
#   make_foreign_corpus.sh --list             print the names of the files it makes, one a line
#
# Each file is a little-endian TIFF made by the encoder its name tells, with its mark changed from
# "II" to "FF". Making prints nothing on success; otherwise it says on stderr what went wrong (an
# encoder that is missing names its Debian package) and exits 1, leaving no partial file behind.
set -euo pipefail

readonly names=(
    gs-fine.tqx                    # Ghostscript's tiffg3 device at 204 x 196 dpi, three pages
    gs-normal.tqx                  # the same at 204 x 98 dpi
    tiffcp-fill-lsb2msb-strips.tqx # gs-fine recoded by tiffcp: fill bits, fill order 2, strips of 100 rows
    tiffcp-minisblack-strips.tqx   # page 1 from a min-is-black bitmap (photometric 1), strips of 256 rows
    pbmtog3-onestrip.tqx           # pbmtog3's raw coding of page 1 in a one-strip file
    efix-text.tqx                  # efix's tiffg3 output of the page as text, in its own font
    efix-pbm.tqx                   # efix's tiffg3 output of page 2's bitmap
)
# The source: a manual page of a package that the build installs anyway.
readonly manual_page=/usr/share/man/man1/tiffcp.1.gz
readonly width=1728 fine_rows=2292 # a fax line, and an A4 page at 196 rows per inch

me=$(basename "$0")
fail() {
    echo "$me: $*" >&2
    exit 1
}

if [ "${1-}" = --list ]; then
    printf '%s\n' "${names[@]}"
    exit 0
fi
[ $# -ge 1 ] || fail "usage: $me OUTDIR [NAME...] | --list"
outdir=$1
shift
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${names[@]}")
for name in "${wanted[@]}"; do
    case " ${names[*]} " in *" $name "*) ;; *) fail "no recipe for $name; the names are: ${names[*]}" ;; esac
done

mkdir -p "$outdir"
work=$(mktemp -d "$outdir/.making.XXXXXX")
trap 'rm -rf "$work"' EXIT

need() { # command, Debian package
    command -v "$1" >/dev/null || fail "$current needs $1, which is not installed (Debian package $2, installed by scripts/setup.sh)"
}

# Runs a command with its chatter kept back; shows it only if the command fails.
quietly() {
    if ! "$@" 2>"$work/stderr"; then
        cat "$work/stderr" >&2
        fail "$current: $1 failed"
    fi
}

# The intermediate steps, each made once per run.
manual_source() {
    [ -f "$work/manual.man" ] && return
    [ -f "$manual_page" ] || fail "$current needs $manual_page (Debian package libtiff-tools, installed by scripts/setup.sh)"
    need groff groff-base
    quietly gzip -dc "$manual_page" >"$work/manual.man"
}
manual_ps() {
    [ -f "$work/manual.ps" ] && return
    manual_source
    quietly groff -man -Tps -dpaper=a4 -P-pa4 "$work/manual.man" >"$work/manual.ps"
}
render_g3() { # resolution, output
    manual_ps
    need gs ghostscript
    quietly gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=a4 -sDEVICE=tiffg3 "-r$1" "-sOutputFile=$2" "$work/manual.ps"
}
fine_tiff() {
    [ -f "$work/fine.tif" ] || render_g3 204x196 "$work/fine.tif"
}
page_pbm() { # page number; the page as a PBM of the fax width at 204 x 196 dpi
    [ -f "$work/page$1.pbm" ] && return
    manual_ps
    need gs ghostscript
    quietly gs -q -dSAFER -dBATCH -dNOPAUSE -dFIXEDMEDIA "-g${width}x${fine_rows}" -r204x196 -sDEVICE=pbmraw \
        "-dFirstPage=$1" "-dLastPage=$1" "-sOutputFile=$work/page$1.pbm" "$work/manual.ps"
}

# Wraps one page of raw Modified Huffman data (stdin) in a one-strip little-endian TIFF (stdout):
# width, length, 1 bit per sample, compression 3, photometric 0, fill order 1, resolutions 204 and
# 196 per inch, Group 3 options 0.
wrap_one_strip() { # width, rows
    perl -e '
        use strict;
        my ($width, $rows) = @ARGV;
        local $/;
        my $data = <STDIN>;
        my @entries = ([256, 4, $width], [257, 4, $rows], [258, 3, 1], [259, 3, 3], [262, 3, 0], [266, 3, 1],
                       [273, 4, "data"], [277, 3, 1], [278, 4, $rows], [279, 4, length $data], [282, 5, "x"],
                       [283, 5, "y"], [292, 4, 0], [296, 3, 2]);
        my $tables = 8 + 2 + 12 * @entries + 4;    # the two resolutions follow the directory
        my %where = (x => $tables, y => $tables + 8, data => $tables + 16);
        my $out = pack("a2 v V v", "II", 42, 8, scalar @entries);
        for my $e (@entries) {
            my ($tag, $type, $value) = @$e;
            $value = $where{$value} if exists $where{$value};
            $out .= pack("v v V V", $tag, $type, 1, $value);
        }
        $out .= pack("V", 0);    # no next directory
        $out .= pack("V V V V", 204, 1, 196, 1);
        print $out, $data;
    ' "$1" "$2"
}

make_file() { # name, path to write
    local out=$2
    case $1 in
    gs-fine.tqx)
        fine_tiff
        cp "$work/fine.tif" "$out"
        ;;
    gs-normal.tqx) render_g3 204x98 "$out" ;;
    tiffcp-fill-lsb2msb-strips.tqx)
        fine_tiff
        need tiffcp libtiff-tools
        quietly tiffcp -c g3:1d:fill -f lsb2msb -r 100 "$work/fine.tif" "$out"
        ;;
    tiffcp-minisblack-strips.tqx)
        page_pbm 1
        need pnmtotiff netpbm
        need tiffcp libtiff-tools
        quietly pnmtotiff -minisblack -none -xresolution 204 -yresolution 196 "$work/page1.pbm" >"$work/minisblack.tif"
        quietly tiffcp -c g3:1d -r 256 "$work/minisblack.tif" "$out"
        ;;
    pbmtog3-onestrip.tqx)
        page_pbm 1
        need pbmtog3 netpbm
        need perl perl-base
        quietly pbmtog3 "$work/page1.pbm" >"$work/page1.g3"
        wrap_one_strip "$width" "$fine_rows" <"$work/page1.g3" >"$out"
        ;;
    efix-text.tqx)
        manual_source
        need efix efax
        quietly groff -man -Tascii -P-cbu "$work/manual.man" >"$work/manual.txt"
        # One page of text: efix writes a TIFF per page.
        head -n 60 "$work/manual.txt" >"$work/page.txt"
        quietly efix -v e -i text -o tiffg3 "$work/page.txt" >"$out"
        ;;
    efix-pbm.tqx)
        page_pbm 2
        need efix efax
        quietly efix -v e -i pbm -o tiffg3 "$work/page2.pbm" >"$out"
        ;;
    esac
}

for name in "${wanted[@]}"; do
    current=$name
    make_file "$name" "$work/$name"
    # Some encoders report success without writing anything.
    [ "$(head -c 4 "$work/$name" | od -An -tx1 | tr -d ' \n')" = 49492a00 ] ||
        fail "$name: the encoder wrote no little-endian TIFF"
    printf 'FF' | dd of="$work/$name" bs=1 count=2 conv=notrunc status=none
    mv "$work/$name" "$outdir/$name"
done

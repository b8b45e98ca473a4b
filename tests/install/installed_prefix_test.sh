#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as an outside project would: a CMake
# consumer (find_package(Fax), C++) and a pkg-config consumer (C11) decode the example, and their
# pages must equal faxtool's. Then the prefix is moved and faxtool must still run from it.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset LD_LIBRARY_PATH

prefix=$work/prefix
"$CMAKE" --install "$BUILD_DIR" --prefix "$prefix" >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$BUILD_DIR/CMakeCache.txt")

# The libraries with their SONAMEs and links, the headers, and the files outside projects read.
for f in "$libdir/libfax.so.1.0.0" "$libdir/libfaxplatform.so.1.0.0" include/fax/fax.h include/fax/platform.h \
  "$libdir/cmake/Fax/FaxConfig.cmake" "$libdir/cmake/Fax/FaxConfigVersion.cmake" "$libdir/pkgconfig/fax.pc" \
  bin/faxtool share/man/man1/faxtool.1 share/mime/packages/fax.xml; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for lib in fax faxplatform; do
  [ "$(readlink "$prefix/$libdir/lib$lib.so.1")" = "lib$lib.so.1.0.0" ] || fail "lib$lib.so.1 is not a link to lib$lib.so.1.0.0"
  [ "$(readlink "$prefix/$libdir/lib$lib.so")" = "lib$lib.so.1" ] || fail "lib$lib.so is not a link to lib$lib.so.1"
  soname=$(readelf -d "$prefix/$libdir/lib$lib.so.1.0.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib.so.1.0.0 has SONAME '$soname'"
done
runpath=$(readelf -d "$prefix/bin/faxtool" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = "\$ORIGIN/../$libdir" ] || fail "faxtool's RUNPATH is '$runpath'"

# faxtool's pages, rows as coded, are what both consumers must write.
"$prefix/bin/faxtool" convert -q -f pbm --stretch none -o "$work/faxtool-%03d.pbm" "$EXAMPLE"
compare_pages() {  # compare_pages PREFIX-OF-CONSUMER-OUTPUT
  local n=0 want
  for want in "$work"/faxtool-*.pbm; do
    n=$((n + 1))
    cmp -s "$want" "$1-$(printf %03d $n).pbm" || fail "page $n of $1 differs from faxtool's"
  done
  [ "$n" -eq 3 ] || fail "faxtool wrote $n pages of the example, not 3"
  [ ! -e "$1-004.pbm" ] || fail "$1 wrote more pages than faxtool"
}

# CMake consumer: find_package(Fax) and Fax::fax, nothing else.
"$CMAKE" -S "$SOURCE_DIR/tests/install/consumer" -B "$work/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >"$work/cmake-consumer.log" 2>&1 || { cat "$work/cmake-consumer.log"; fail "configuring the CMake consumer"; }
"$CMAKE" --build "$work/cmake-consumer" >>"$work/cmake-consumer.log" 2>&1 || { cat "$work/cmake-consumer.log"; fail "building the CMake consumer"; }
"$work/cmake-consumer/read_fax" "$EXAMPLE" "$work/cmake" | grep -q ": 3 pages$" || fail "the CMake consumer did not read 3 pages"
compare_pages "$work/cmake"

# pkg-config consumer, plain C11. The prefix is not a system one, so the program finds the
# libraries through a run path, as such a program would be linked.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion fax)" = "1.0" ] || fail "pkg-config gives version '$(pkg-config --modversion fax)'"
# shellcheck disable=SC2046
cc -std=c11 -pedantic -Wall -Wextra -Werror -o "$work/read_fax_c" "$SOURCE_DIR/tests/install/consumer/read_fax.c" \
  $(pkg-config --cflags --libs fax) -Wl,-rpath,"$prefix/$libdir"
"$work/read_fax_c" "$EXAMPLE" "$work/c" | grep -q ": 3 pages$" || fail "the pkg-config consumer did not read 3 pages"
compare_pages "$work/c"

# The MIME package: the type is known by its name and by its mark.
mkdir -p "$work/mime/packages"
cp "$prefix/share/mime/packages/fax.xml" "$work/mime/packages/"
update-mime-database "$work/mime" >"$work/mime.log" 2>&1 || { cat "$work/mime.log"; fail "update-mime-database refuses the package"; }
grep -qx '50:image/x-tqx:\*\.tqx' "$work/mime/globs2" || fail "globs2 has no *.tqx entry: $(cat "$work/mime/globs2")"
grep -q 'image/x-tqx' "$work/mime/magic" || fail "the magic database has no image/x-tqx entry"
grep -q '<comment>' "$work/mime/image/x-tqx.xml" || fail "image/x-tqx has no comment"

# A moved prefix: faxtool finds its libraries and the module relative to itself.
mv "$prefix" "$work/moved"
"$work/moved/bin/faxtool" info "$EXAMPLE" >"$work/info.txt" || fail "faxtool does not run from the moved prefix"
grep -q "^Page: 3 of 3" "$work/info.txt" || fail "faxtool info from the moved prefix: $(cat "$work/info.txt")"
"$work/moved/bin/faxtool" --version | grep -q "($work/moved/bin/../$libdir/libfax.so.1)" ||
  fail "faxtool in the moved prefix loads another module: $("$work/moved/bin/faxtool" --version)"
# A copied build tree runs too: the build's run paths are relative as well.
mkdir -p "$work/copied/bin" "$work/copied/lib"
cp "$BUILD_DIR/bin/faxtool" "$work/copied/bin/"
cp -P "$BUILD_DIR"/lib/libfax*.so* "$work/copied/lib/"
ldd "$work/copied/bin/faxtool" | grep -q "libfaxplatform.so.1 => $work/copied/bin/../lib/libfaxplatform.so.1" ||
  fail "faxtool from a copied build tree takes another platform library: $(ldd "$work/copied/bin/faxtool")"
"$work/copied/bin/faxtool" info "$EXAMPLE" | grep -q "^Page: 3 of 3" || fail "faxtool from a copied build tree does not run"
echo "installed prefix: libraries, headers, CMake and pkg-config consumers, MIME type, moved prefix, copied build tree: all good"

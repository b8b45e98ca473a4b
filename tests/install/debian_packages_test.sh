#!/usr/bin/env bash
# Makes the Debian packages of this build (cpack -G DEB), checks what each holds and depends on,
# unpacks them into a scratch root and runs faxtool info on the example from there.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset LD_LIBRARY_PATH

(cd "$work" && "$CPACK" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt").0
arch=$(dpkg --print-architecture)

deb() { echo "$work/out/$1_${version}_$arch.deb"; }
holds() {  # holds PACKAGE PATH...: the package has each path
  local listing p
  listing=$(dpkg-deb -c "$(deb "$1")" | awk '{print $6}')
  for p in "${@:2}"; do grep -qx "./$p" <<<"$listing" || fail "$1 does not hold $p"; done
}
depends_on() {  # depends_on PACKAGE DEPENDENCY...: each is among the package's dependencies
  local depends d
  depends=$(dpkg-deb -f "$(deb "$1")" Depends)
  for d in "${@:2}"; do grep -qE "(^|, )$d( |,|$)" <<<"$depends" || fail "$1 does not depend on $d: $depends"; done
}

for p in libfax1 libfax-dev faxtool; do [ -f "$(deb $p)" ] || fail "no package $p: $(ls "$work/out")"; done
holds libfax1 usr/lib/libfax.so.1 usr/lib/libfax.so.1.0.0 usr/lib/libfaxplatform.so.1 usr/lib/libfaxplatform.so.1.0.0
holds libfax-dev usr/include/fax/fax.h usr/include/fax/platform.h usr/lib/libfax.so usr/lib/libfaxplatform.so \
  usr/lib/cmake/Fax/FaxConfig.cmake usr/lib/cmake/Fax/FaxConfigVersion.cmake usr/lib/pkgconfig/fax.pc
holds faxtool usr/bin/faxtool usr/share/man/man1/faxtool.1 usr/share/mime/packages/fax.xml
! dpkg-deb -c "$(deb libfax1)" | grep -q 'include/\|\.so ->' || fail "libfax1 holds development files"

# Each package has its own one-line summary (the first line of its description).
summaries=$(for p in libfax1 libfax-dev faxtool; do dpkg-deb -f "$(deb "$p")" Description | head -n1; done | sort -u | wc -l)
[ "$summaries" -eq 3 ] || fail "the three packages share a summary"

depends_on libfax1 libc6 'libstdc\+\+6'
depends_on libfax-dev "libfax1 \(= $version\)"
depends_on faxtool "libfax1 \(= $version\)" libc6 'libstdc\+\+6' libpng16-16 libtiff6
dpkg-deb -e "$(deb libfax1)" "$work/control"
grep -qx "libfax 1 libfax1 (= $version)" "$work/control/shlibs" || fail "libfax1's shlibs: $(cat "$work/control/shlibs")"

# The development files name the packages' prefix, not the build's.
mkdir "$work/root"
for p in libfax1 libfax-dev faxtool; do dpkg -x "$(deb $p)" "$work/root"; done
grep -qx 'prefix=/usr' "$work/root/usr/lib/pkgconfig/fax.pc" || fail "fax.pc: $(cat "$work/root/usr/lib/pkgconfig/fax.pc")"

"$work/root/usr/bin/faxtool" info "$EXAMPLE" >"$work/info.txt" || fail "faxtool from the packages does not run"
grep -q "^Page: 3 of 3" "$work/info.txt" || fail "faxtool info from the packages: $(cat "$work/info.txt")"
"$work/root/usr/bin/faxtool" --version | grep -q "($work/root/usr/bin/../lib/libfax.so.1)" ||
  fail "faxtool from the packages loads another module: $("$work/root/usr/bin/faxtool" --version)"
echo "Debian packages: contents, dependencies and faxtool from the unpacked packages: all good"

#!/usr/bin/env bash
# Configures and builds the libraries alone (FAX_BUILD_TESTING and FAX_BUILD_TOOLS off) with every
# package search made fatal, as on a machine with nothing but a C++ compiler and CMake. The same
# trap must stop a configure that does build the tools, or it would prove nothing.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cat >"$work/no-packages.cmake" <<'TRAP'
# Any search for a package, a library or a header stops the configure.
macro(find_package)
  message(FATAL_ERROR "the library-only build looked for the package ${ARGV0}")
endmacro()
macro(find_library)
  message(FATAL_ERROR "the library-only build looked for a library: ${ARGV}")
endmacro()
macro(find_path)
  message(FATAL_ERROR "the library-only build looked for a header: ${ARGV}")
endmacro()
TRAP
configure() {  # configure BUILD_FOLDER TOOLS
  "$CMAKE" -S "$SOURCE_DIR" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFAX_BUILD_TESTING=OFF -DFAX_BUILD_TOOLS="$2" \
    -DCMAKE_PROJECT_INCLUDE="$work/no-packages.cmake" >"$1.log" 2>&1
}

if configure "$work/with-tools" ON; then fail "the trap did not stop a configure that builds faxtool"; fi
grep -q "looked for the package" "$work/with-tools.log" || { cat "$work/with-tools.log"; fail "the tools configure failed for another reason"; }

configure "$work/libraries" OFF || { cat "$work/libraries.log"; fail "the library-only configure needs a package"; }
"$CMAKE" --build "$work/libraries" -j4 >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; fail "the library-only build failed"; }
for lib in libfax.so.1 libfaxplatform.so.1; do
  [ -f "$work/libraries/lib/$lib" ] || fail "$lib was not built"
done
[ ! -e "$work/libraries/bin/faxtool" ] || fail "faxtool was built with FAX_BUILD_TOOLS off"
"$CMAKE" --install "$work/libraries" --prefix "$work/prefix" >/dev/null
[ -f "$work/prefix/include/fax/platform.h" ] || fail "the library-only install has no platform header"
echo "library-only configure, build and install: no package searched"

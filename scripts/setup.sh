#!/usr/bin/env bash
# Sourced by the README's commands: makes sure the Debian packages they need are there.
#   source scripts/setup.sh example   what building the module and faxtool needs
#   source scripts/setup.sh tests     that, and what the whole test suite needs
# As root it installs what is missing (non-interactively); otherwise it names them and stops.
set -euo pipefail

# Building the module and faxtool, and running faxtool on the example.
fax_example_packages=(cmake ninja-build g++ libpng-dev libtiff-dev)

# The test suite on top of that: the house style (clang-format), sanitizers and fuzzing (clang), GoogleTest and Google Benchmark,
# the second opinions (libtiff's tools, poppler, netpbm), the Windows build under wine, and the
# install checks (Debian package tools, the MIME database, man, pkg-config), and the encoders
# of the foreign-file corpus (Ghostscript over groff's PostScript, efax), and the viewers' hosts
# (gdk-pixbuf, Qt 5).
fax_test_packages=(clang clang-14 libclang-rt-14-dev clang-format libgtest-dev googletest libbenchmark-dev
  libtiff-tools poppler-utils netpbm g++-mingw-w64-i686 wine wine32:i386
  dpkg-dev shared-mime-info man-db pkgconf
  ghostscript efax groff-base
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin qtbase5-dev)

# The Python package and its tests run on Debian's /usr/bin/python3 with Debian's packages.
fax_test_packages+=(python3-pil python3-numpy python3-dask python3-distributed python3-pytest)

fax_missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || printf '%s\n' "$p"
  done
}

fax_setup() {
  local wanted=("${fax_example_packages[@]}") missing
  case "${1:-}" in
    example) ;;
    tests) wanted+=("${fax_test_packages[@]}") ;;
    *) echo "usage: source scripts/setup.sh example|tests" >&2; exit 2 ;;
  esac
  missing=$(fax_missing_packages "${wanted[@]}")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing; install them as root (or run this command as root):" >&2
    echo "  $(echo $missing)" >&2
    exit 1
  fi
  if grep -q ':i386$' <<<"$missing" && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  echo "Installing Debian packages: $(echo $missing)"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing </dev/null >/dev/null
}

fax_setup "$@"

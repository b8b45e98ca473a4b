#!/usr/bin/env bash
# Sourced by the README's commands: makes sure the Debian packages the build and tests need are
# there. As root it installs what is missing (non-interactively); otherwise it names them and stops.
set -euo pipefail

fax_packages=(cmake ninja-build g++ clang clang-14 libclang-rt-14-dev libgtest-dev googletest libbenchmark-dev
  libpng-dev libtiff-dev libtiff-tools libhpdf-dev poppler-utils netpbm g++-mingw-w64-i686 wine wine32:i386)
# The benchmark renders its text pages from a man page.
fax_packages+=(ghostscript groff-base)

fax_missing_packages() {
  local p
  for p in "${fax_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || printf '%s\n' "$p"
  done
}

fax_setup() {
  local missing
  missing=$(fax_missing_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing; install them as root (or run this command as root):" >&2
    echo "  $(echo $missing)" >&2
    exit 1
  fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing </dev/null
}

fax_setup

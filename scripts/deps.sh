#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are installed.
# As root it installs what is missing; otherwise it names what to install.
# Sourced or run by the other scripts; safe to run again.
set -euo pipefail

VX_PACKAGES=(
  cmake g++ make ninja-build
  libsqlite3-dev
  zlib1g-dev googletest libgtest-dev
  # programs the tests run: rcs tools, diff, patch, gzip, md5sum, iconv, nm
  rcs diffutils patch gzip coreutils libc-bin binutils python3
  # the install and package tests: cpack's shared-library dependencies, pages,
  # the package checker, the module command for the modules file
  dpkg-dev groff-base lintian environment-modules
  # the format check, and the fuzz build: clang with the libFuzzer and
  # sanitizer runtimes
  clang-format clang libclang-rt-dev
)

missing=()
for p in "${VX_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "deps: missing Debian packages: ${missing[*]}" >&2
  echo "deps: install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

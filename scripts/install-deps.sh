#!/usr/bin/env bash
# Installs the Debian packages the build, tests and demo need; skips what is there.
set -euo pipefail

packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev zlib1g-dev)
# The overlay server: JSON (header-only).
packages+=(nlohmann-json3-dev)
# The overlay server: Boost.Beast and Boost.Asio (header-only).
packages+=(libboost-dev)
# The overlay graphics' browser tests: headless Chromium driven through chromedriver.
packages+=(chromium chromium-driver python3-selenium)
# The live timing publisher: OpenSSL for mqtts:// (Linux), and the broker its tests and benchmark start on loopback.
packages+=(libssl-dev mosquitto)
# The operator's ZIP.
packages+=(zip unzip)
# The Windows DLL: the MinGW-w64 cross compiler, and Wine to run its tests.
packages+=(g++-mingw-w64-i686 wine wine32:i386)
# zlib for the session recordings: Debian's MinGW-w64 build, linked into the DLL statically.
packages+=(libz-mingw-w64-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # 32-bit Wine comes from the i386 architecture, which apt must know first.
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only those missing) and
# the locales the file-name tests switch to. Safe to run again.
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build pkg-config binutils
  libssl-dev openssl libicu-dev libboost-dev libexpat1-dev libxml2-dev libzip-dev zip unzip
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev python3 locales attr
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# A Latin-1 locale for the file-name conversion tests (C.UTF-8 is built in).
if ! locale -a 2>/dev/null | grep -qi '^en_US\.iso88591$'; then
  localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1 >/dev/null 2>&1 || echo "setup: could not generate en_US.ISO-8859-1"
fi

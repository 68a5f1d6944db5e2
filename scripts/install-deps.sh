#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: packages already present are skipped.
#   scripts/install-deps.sh               everything: build, tests, benchmarks, test servers
#   scripts/install-deps.sh --build-only  only what building the libraries and qvconvert needs
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ccache clang libclang-rt-14-dev clang-format-14 clang-tidy-14
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libmariadb-dev mariadb-server mariadb-client mydumper time
  libssh-dev libsodium-dev nlohmann-json3-dev uuid-dev
  zlib1g-dev libzstd-dev zstd gzip
  libsqlite3-dev sqlite3 libcli11-dev
  libpq-dev postgresql-15 postgresql-client-15
  openssh-server openssh-client openssl
  galera-4 rsync
)

# Building the libraries and qvconvert, nothing more (no test servers, no test frameworks).
BUILD_ONLY=(
  build-essential cmake pkg-config
  libmariadb-dev libssh-dev libsodium-dev nlohmann-json3-dev uuid-dev
  zlib1g-dev libzstd-dev libsqlite3-dev libpq-dev libcli11-dev
)
if [ "${1:-}" = "--build-only" ]; then
  PACKAGES=("${BUILD_ONLY[@]}")
elif [ $# -gt 0 ]; then
  echo "usage: scripts/install-deps.sh [--build-only]" >&2
  exit 2
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Keep the packaged MariaDB and OpenSSH services from starting on their default ports:
# the tests start their own servers on loopback.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ zlib1g-dev googletest libgtest-dev libbenchmark-dev
          clang libclang-rt-14-dev libsqlite3-dev openjdk-17-jdk-headless junit5 python3 time
          libcli11-dev nlohmann-json3-dev python3-jsonschema
          pkg-config libcpp-httplib-dev python3-pytest python3-venv python3-yaml python3-selenium
          chromium chromium-driver)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

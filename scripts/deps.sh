#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ zlib1g-dev googletest libgtest-dev libbenchmark-dev
          clang libclang-rt-14-dev libsqlite3-dev openjdk-17-jdk-headless junit5 python3 time
          libcli11-dev nlohmann-json3-dev python3-jsonschema
          pkg-config libcpp-httplib-dev python3-pytest python3-venv python3-yaml python3-selenium
          chromium chromium-driver)

# Cross builds (the cross stage of test.sh, scripts/cross.sh): the cross
# compilers and qemu-user; each target's zlib is unpacked from its Debian
# package by scripts/cross.sh (its architecture is added to dpkg so that apt
# knows the package), GoogleTest built from /usr/src/googletest.
# QEN_TEST_CROSS names the targets: unset aarch64, "all" aarch64, armhf and
# s390x, "0" none (as does QEN_TEST_QUICK), else a list such as "armhf s390x".
cross_targets=()
if [ -z "${QEN_TEST_QUICK:-}" ]; then
  case "${QEN_TEST_CROSS:-aarch64}" in
    0 | off | no | none) ;;
    all) cross_targets=(aarch64 armhf s390x) ;;
    *) read -r -a cross_targets <<<"${QEN_TEST_CROSS:-aarch64}" ;;
  esac
fi
declare -A cross_compiler=([aarch64]=g++-aarch64-linux-gnu [armhf]=g++-arm-linux-gnueabihf
                           [s390x]=g++-s390x-linux-gnu)
declare -A cross_arch=([aarch64]=arm64 [armhf]=armhf [s390x]=s390x)
((${#cross_targets[@]})) && packages+=(qemu-user)
for t in "${cross_targets[@]}"; do
  [ -n "${cross_compiler[$t]:-}" ] || { echo "QEN_TEST_CROSS: unknown target $t" >&2; exit 2; }
  packages+=("${cross_compiler[$t]}")
done

SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
# apt may be busy with another run: its lists are fetched again after a
# pause, the installation waits for the lock of dpkg.
retry() {
  local n
  for n in 1 2 3 4 5; do
    "$@" && return 0
    echo "retrying in 10 s: $*" >&2
    sleep 10
  done
  "$@"
}

need_update=""
for t in "${cross_targets[@]}"; do
  a=${cross_arch[$t]}
  if ! dpkg --print-foreign-architectures | grep -qx "$a"; then
    $SUDO dpkg --add-architecture "$a"
    need_update=1
  fi
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  need_update=1
fi
if [ -n "$need_update" ]; then
  retry $SUDO apt-get update -qq
fi
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=120 \
    "${missing[@]}" >/dev/null
fi

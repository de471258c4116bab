#!/usr/bin/env bash
# Runs the whole test suite: a plain build, the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the fuzz targets for a short
# bounded time, and the Java binding tests through a real JVM.
#   ./test.sh             everything
#   QEN_TEST_QUICK=1 ./test.sh   the plain build's tests only
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
jobs=$(nproc)

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j"$jobs" | tail -n 5

if [ -z "${QEN_TEST_QUICK:-}" ]; then
  echo "== sanitizers"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEN_SANITIZE=ON -DQEN_BENCH=OFF >/dev/null
  cmake --build build-asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" | tail -n 5

  echo "== fuzz"
  scripts/fuzz.sh "${QEN_FUZZ_SECONDS:-20}"

  if [ -x scripts/java-tests.sh ]; then
    echo "== java"
    scripts/java-tests.sh
  fi
fi
echo "== all test stages passed"

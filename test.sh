#!/usr/bin/env bash
# Runs the whole test suite: a plain build, the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the engine stress test under
# ThreadSanitizer, the fuzz targets for a short bounded time, the conformance
# fixtures, the Java binding tests through a real JVM, the Python package,
# qen serve (its page in headless Chromium) and a cross build for aarch64
# tested under qemu.
#   ./test.sh                      everything
#   QEN_TEST_QUICK=1 ./test.sh     the plain build's tests only
#   QEN_FUZZ_SECONDS=N ./test.sh   fuzz each target N seconds (default 20)
#   QEN_TEST_CROSS=all ./test.sh   cross builds for aarch64, armhf and s390x
#                                  (default aarch64 only; 0: none)
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
jobs=$(nproc)
passed=0

# ctest of a build folder: its closing lines, or the whole log on failure.
run_ctest() {
  local dir=$1 log
  log=$(mktemp)
  if ctest --test-dir "$dir" --output-on-failure -j"$jobs" >"$log" 2>&1; then
    grep -E 'tests passed|tests failed|Total Test time' "$log"
    rm -f "$log"
  else
    tail -n 200 "$log"
    rm -f "$log"
    echo "stages: $passed passed, 1 failed"
    exit 1
  fi
}

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
run_ctest build
passed=$((passed + 1))

if [ -z "${QEN_TEST_QUICK:-}" ]; then
  echo "== sanitizers"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEN_SANITIZE=ON -DQEN_BENCH=OFF >/dev/null
  cmake --build build-asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest build-asan
  passed=$((passed + 1))

  # Engines on many threads: the stress test alone (each of its threads with
  # its own instances), built with ThreadSanitizer, over the sample built by
  # the plain build's command; any report fails the stage.
  echo "== thread sanitizer"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEN_TSAN=ON \
    -DQEN_TOOLS=OFF -DQEN_TESTS=OFF -DQEN_BENCH=OFF >/dev/null
  cmake --build build-tsan --target stress_tests
  tsan_work=$(mktemp -d)
  build/qen build --quiet sample "$tsan_work/sample" >/dev/null
  if ! TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 QEN_STRESS_SAMPLE="$tsan_work/sample" \
      build-tsan/stress_tests; then
    rm -rf "$tsan_work"
    echo "stages: $passed passed, 1 failed"
    exit 1
  fi
  rm -rf "$tsan_work"
  passed=$((passed + 1))

  echo "== fuzz"
  scripts/fuzz.sh "${QEN_FUZZ_SECONDS:-20}"
  passed=$((passed + 1))

  if [ -d ../shared/conformance ]; then
    echo "== conformance fixtures"
    for fixture in ../shared/conformance/*/; do
      python3 ../shared/conformance/check_lookup.py build/libqen.so "$fixture"
      python3 ../shared/conformance/check_search.py build/libqen.so "$fixture"
    done
    passed=$((passed + 1))
  fi

  echo "== java"
  scripts/java-tests.sh
  passed=$((passed + 1))

  # The Python package: pytest over libqen.so, and an offline install into a fresh environment.
  echo "== python"
  scripts/python-tests.sh
  passed=$((passed + 1))

  # qen serve: the routes against the schema, the page in headless Chromium, the load test.
  echo "== serve"
  scripts/serve-tests.sh
  passed=$((passed + 1))

  # ---- Cross builds ----------------------------------------------------------
  # The library, qen and the tests built for other CPUs with Debian's cross
  # compilers, the whole suite run under qemu-user, and the sample's data
  # files and lookups compared byte for byte with the plain build's
  # (scripts/cross.sh). QEN_TEST_CROSS: unset aarch64; "all" aarch64, armhf
  # and s390x; "0" skips the stage; or a list such as "armhf s390x".
  case "${QEN_TEST_CROSS:-aarch64}" in
    0 | off | no | none) cross_targets=() ;;
    all) cross_targets=(aarch64 armhf s390x) ;;
    *) read -r -a cross_targets <<<"${QEN_TEST_CROSS:-aarch64}" ;;
  esac
  for target in "${cross_targets[@]}"; do
    echo "== cross: $target"
    if ! scripts/cross.sh "$target" build; then
      echo "stages: $passed passed, 1 failed"
      exit 1
    fi
    passed=$((passed + 1))
  done
fi
echo "stages: $passed passed, 0 failed"

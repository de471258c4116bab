#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on
# its seed corpus (fuzz/corpus/NAME). Any crash fails the run.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQEN_FUZZ=ON -DQEN_TESTS=OFF -DQEN_BENCH=OFF >/dev/null
cmake --build build-fuzz
shopt -s nullglob
for src in fuzz/*_fuzz.cc; do
  name=$(basename "$src" .cc)
  corpus=fuzz/corpus/$name
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "fuzzing $name for ${seconds}s"
  ( cd build-fuzz && ./"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 "$work" 2>"$work.log" ) || { tail -n 60 "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
done

#!/usr/bin/env bash
# The country-sized figures in one command: generates the synthetic source
# (about 1.8 million postcodes, 29 million delivery points, 11,000 sectors),
# builds it with the data build under /usr/bin/time (wall time, peak memory,
# file sizes), loads the same source into SQLite and runs qen_compare.
#   scripts/country-bench.sh [WORK_DIR] [POSTCODES]
# WORK_DIR defaults to /tmp/qen-country; about 8 GB of disk are needed there.
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-/tmp/qen-country}
postcodes=${2:-1800000}
scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEN_TESTS=OFF >/dev/null
cmake --build build-release --target qen_cli qen_compare
mkdir -p "$work"
if [ ! -f "$work/source/addresses.csv" ]; then
  build-release/qen generate --postcodes "$postcodes" "$work/source"
fi
rm -rf "$work/data"
echo "== data build"
/usr/bin/time -f 'wall %e s, peak memory %M KB' build-release/qen build "$work/source" "$work/data"
echo "== qen against SQLite"
build-release/qen_compare --source "$work/source" --data "$work/data" --db "$work/qen.sqlite" \
  --lookups 50000 --searches 100

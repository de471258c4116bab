#!/usr/bin/env bash
# The country-sized figures in one command: generates the synthetic source
# (about 1.8 million postcodes, 29 million delivery points, 11,000 sectors),
# builds it with the data build under /usr/bin/time (wall time, peak memory,
# file sizes), loads the same source into SQLite twice (as qen_compare always
# did, and clustered by postcode with the read-only settings a careful
# application would use) and runs qen_compare: median of 5 interleaved rounds
# with the page cache warm, bytes read per lookup, then the first 10,000
# random lookups with every file dropped from the page cache (median of 3).
#   scripts/country-bench.sh [WORK_DIR] [POSTCODES]
# WORK_DIR defaults to /tmp/qen-country; about 14 GB of disk are needed there.
# QEN_JOBS (default 4) bounds the compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-/tmp/qen-country}
postcodes=${2:-1800000}
scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEN_TESTS=OFF >/dev/null
cmake --build build-release -j "${QEN_JOBS:-4}" --target qen_cli qen_compare
mkdir -p "$work"
if [ ! -f "$work/source/addresses.csv" ]; then
  build-release/qen generate --postcodes "$postcodes" "$work/source"
fi
rm -rf "$work/data"
echo "== data build"
/usr/bin/time -f 'wall %e s, peak memory %M KB' build-release/qen build "$work/source" "$work/data"
echo "== qen against SQLite"
build-release/qen_compare --source "$work/source" --data "$work/data" --db "$work/qen.sqlite" \
  --clustered-db "$work/qen-clustered.sqlite" --lookups 50000 --searches 100 --rounds 5 \
  --cold-lookups 10000 --cold-rounds 3 --check

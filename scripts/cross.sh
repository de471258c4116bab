#!/usr/bin/env bash
# Cross build and test for another CPU: builds the library, the qen command
# and the tests with Debian's cross compiler, runs the whole suite under
# qemu-user, then builds the sample data with the target's qen and checks
# every data file and the answers of every lookup against those of the
# build machine's qen.
#   scripts/cross.sh TARGET [HOST_BUILD]
# TARGET is aarch64, armhf or s390x; HOST_BUILD is a build folder of the
# build machine holding qen (default build). scripts/deps.sh installs what
# this needs. Work folder: build-cross/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/cross.sh aarch64|armhf|s390x [HOST_BUILD]}
host_build=${2:-build}
case "$target" in
  aarch64) triplet=aarch64-linux-gnu debarch=arm64 qemu=qemu-aarch64 ;;
  armhf) triplet=arm-linux-gnueabihf debarch=armhf qemu=qemu-arm ;;
  s390x) triplet=s390x-linux-gnu debarch=s390x qemu=qemu-s390x ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac
jobs=${QEN_JOBS:-$(nproc)}
toolchain=$PWD/cmake/toolchains/$triplet.cmake
work=$PWD/build-cross/$target
root=$work/root  # the target's zlib and GoogleTest
mkdir -p "$work"

# quietly LOG COMMAND...: runs the command with its output in LOG, shown
# when it fails.
quietly() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 100 "$log"
    echo "failed: $*" >&2
    return 1
  fi
}

# The target's zlib: the Debian packages of that architecture unpacked into
# the work folder (nothing is installed, so the build machine's own packages
# need not be of the same version), unless multiarch has it installed.
if ! dpkg-query -W -f='${Status}' "zlib1g-dev:$debarch" 2>/dev/null | grep -q "install ok installed" &&
   [ ! -e "$root/usr/include/zlib.h" ]; then
  unpack=$work/unpack
  rm -rf "$work/debs" "$unpack" && mkdir -p "$work/debs" "$root" && chmod 777 "$work/debs"
  (cd "$work/debs" && quietly ../apt.log apt-get download "zlib1g:$debarch" "zlib1g-dev:$debarch")
  for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$unpack"; done
  # One library folder, as on a merged-/usr system, and the development
  # link pointing beside itself: the library is found by the link and by
  # its soname in the same folder.
  cp -a "$unpack/lib/." "$unpack/usr/lib/"
  link=$unpack/usr/lib/$triplet/libz.so
  ln -sfn "$(basename "$(readlink "$link")")" "$link"
  cp -a "$unpack/usr" "$root/"  # zlib.h last: it marks the step as done
  rm -rf "$unpack"
fi

# GoogleTest built for the target from the sources Debian ships.
if [ ! -e "$root/lib/cmake/GTest/GTestConfig.cmake" ]; then
  quietly "$work/googletest.log" cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$root" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_GMOCK=OFF
  quietly "$work/googletest.log" cmake --build "$work/googletest" -j"$jobs"
  quietly "$work/googletest.log" cmake --install "$work/googletest"
fi

echo "-- $target: build"
quietly "$work/build.log" cmake -S . -B "$work/qen" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$root;$root/usr" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEN_BENCH=OFF
quietly "$work/build.log" cmake --build "$work/qen" -j"$jobs"

# libqen.so needs the C and C++ runtimes and zlib, nothing else, and is
# position-independent throughout (no text relocations).
needed=$("$triplet-readelf" -d "$work/qen/libqen.so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
for lib in $needed; do
  case "$lib" in
    libc.so.* | libm.so.* | libstdc++.so.* | libgcc_s.so.* | libz.so.* | ld-linux*.so.* | ld64.so.*) ;;
    *) echo "libqen.so needs $lib" >&2; exit 1 ;;
  esac
done
if "$triplet-readelf" -d "$work/qen/libqen.so" | grep -q TEXTREL; then
  echo "libqen.so has text relocations" >&2
  exit 1
fi
echo "libqen.so needs: $needed"

echo "-- $target: tests under $qemu"
log=$work/ctest.log
if ! ctest --test-dir "$work/qen" --output-on-failure -j"$jobs" >"$log" 2>&1; then
  tail -n 200 "$log"
  exit 1
fi
grep -E 'tests passed|tests failed' "$log"

echo "-- $target: sample data and lookups against $host_build/qen"
host=("$host_build/qen")
guest=("$qemu" -L "/usr/$triplet" "$work/qen/qen")
cmp_dir=$work/compare
rm -rf "$cmp_dir" && mkdir -p "$cmp_dir"
"${host[@]}" build --quiet sample "$cmp_dir/host-data" >/dev/null
"${guest[@]}" build --quiet sample "$cmp_dir/target-data" >/dev/null
"${guest[@]}" generate --quiet "$cmp_dir/target-source" >/dev/null
diff -r sample "$cmp_dir/target-source"
diff -r "$cmp_dir/host-data" "$cmp_dir/target-data"
files=$(find "$cmp_dir/host-data" -type f | wc -l)

# The lookups: every postcode of the sample (also in Welsh and its grid
# reference), every UDPRN, every terminated postcode, and searches and
# free-text finds over the sample's towns and streets.
queries=$cmp_dir/queries
{
  tail -n +2 sample/postcodes.csv | cut -d, -f1 | while read -r pc; do
    printf 'lookup\t--json\t%s\n' "$pc"
    printf 'grid\t--json\t%s\n' "$pc"
  done
  tail -n +2 sample/welsh/addresses.csv | cut -d, -f1 | sort -u | while read -r pc; do
    printf 'lookup\t--json\t--welsh\t%s\n' "$pc"
  done
  tail -n +2 sample/addresses.csv | awk -F, '{print $13}' | while read -r udprn; do
    printf 'udprn\t--json\t%s\n' "$udprn"
  done
  tail -n +2 sample/changes.csv | cut -d, -f1 | while read -r pc; do
    printf 'lookup\t--json\t%s\n' "$pc"
  done
  tail -n +2 sample/postcodes.csv | awk -F, '{print $1}' | sed 's/ .*//' | sort -u | while read -r outward; do
    printf 'search\t--json\t--from\t%s\t--to\t%s\n' "$outward 1AA" "$outward 9ZZ"
  done
  tail -n +2 sample/postcodes.csv | awk -F, '{print $14}' | sort -u | while read -r std; do
    printf 'search\t--json\t--std\t%s\n' "$std"
  done
  tail -n +2 sample/postcodes.csv | awk -F, '!seen[substr($1, 1, index($1, " "))]++ {print int($2 / 10) "\t" int($3 / 10)}' |
    while IFS=$'\t' read -r e n; do  # in units of 10 metres
      printf 'search\t--json\t--grid-e\t%s\t--grid-n\t%s\t--km\t2\n' "$e" "$n"
    done
  tail -n +2 sample/addresses.csv | awk -F, '$5 != "" {print $2 "\t" $5}' | sort -u |
    while IFS=$'\t' read -r town street; do
      printf 'search\t--json\t--town\t%s\t--street\t%s\n' "$town" "$street"
      printf 'find\t--json\t%s\n' "S=$street, T=$town"
    done
  printf 'search\t--json\t--just-built\t2026\n'
} >"$queries"
# answers OUT DATA QEN...: the answers of QEN over DATA to every query.
answers() {
  local out=$1 data=$2
  shift 2
  while IFS=$'\t' read -r -a q; do
    printf '== %s\n' "${q[*]}"
    "$@" "${q[0]}" --data "$data" "${q[@]:1}" 2>&1 || printf 'exit %d\n' $?
  done <"$queries" >"$out"
}
answers "$cmp_dir/host-answers" "$cmp_dir/host-data" "${host[@]}"
answers "$cmp_dir/target-answers" "$cmp_dir/target-data" "${guest[@]}"
if ! cmp -s "$cmp_dir/host-answers" "$cmp_dir/target-answers"; then
  diff "$cmp_dir/host-answers" "$cmp_dir/target-answers" | head -n 40
  echo "$target: answers differ from the build machine's" >&2
  exit 1
fi
echo "$target: $files data files and $(wc -l <"$queries") lookups byte-identical with the build machine's"

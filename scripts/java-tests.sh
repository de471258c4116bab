#!/usr/bin/env bash
# Builds the Java binding (build/java/qen.jar) and runs its JUnit 5 tests
# (java/test) through a real JVM against libqen.so and data folders built
# from sample/.
#   scripts/java-tests.sh               the plain build in build/ (built when
#                                       missing), then the sanitizer build in
#                                       build-asan/ when it exists
#   scripts/java-tests.sh DIR...        the libqen.so of each build folder
# A library built with AddressSanitizer needs its runtime loaded first into
# the JVM: it is preloaded (LD_PRELOAD) with the options a JVM needs (the JVM
# handles SIGSEGV itself; its own allocations are not leak-checked).
# Needs what scripts/deps.sh installs (openjdk-17-jdk-headless, junit5).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

junit=/usr/share/java/junit-platform-console-standalone.jar
if [ ! -f "$junit" ]; then
  echo "java-tests: $junit is missing (install junit5: scripts/deps.sh)" >&2
  exit 1
fi
if [ -n "${JAVA_HOME:-}" ] && [ -x "$JAVA_HOME/bin/javac" ]; then
  bin="$JAVA_HOME/bin/"
else
  bin=""
fi
for tool in java javac jar; do
  command -v "${bin}${tool}" >/dev/null || { echo "java-tests: ${bin}${tool} not found" >&2; exit 1; }
done

if [ "$#" -gt 0 ]; then
  builds=("$@")
else
  builds=(build)
  [ -d build-asan ] && builds+=(build-asan)
fi

# The library and the command line of each build folder (a missing plain
# build is configured and built). The library is named by its file: in the
# build folder "qen" is the command's file, which is what ninja builds for
# the target name qen.
for dir in "${builds[@]}"; do
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$dir" --target libqen.so qen_cli >/dev/null
done

out=build/java
rm -rf "$out/classes" "$out/test-classes"
mkdir -p "$out/classes" "$out/test-classes"

echo "java-tests: building $out/qen.jar"
"${bin}javac" -Xlint:all -Werror -d "$out/classes" $(find java/src -name '*.java')
"${bin}jar" --create --file "$out/qen.jar" -C "$out/classes" .
"${bin}javac" -Xlint:all -d "$out/test-classes" -cp "$out/qen.jar:$junit" $(find java/test -name '*.java')

# The data folders: the sample, and a copy whose changes file maps AB10 2ZZ to
# B1 7XN (the changes file follows the data folder).
cli="${builds[0]}/qen"
data="$root/$out/sample-data"
other="$root/$out/other-changes-data"
rm -rf "$data" "$other" "$out/other-changes-source"
"$cli" build --quiet sample "$data" >/dev/null
mkdir -p "$out/other-changes-source"
cp sample/*.csv "$out/other-changes-source/"
printf 'Terminated,Replacement\nAB10 2ZZ,B1 7XN\n' >"$out/other-changes-source/changes.csv"
"$cli" build --quiet "$out/other-changes-source" "$other" >/dev/null

# An update package of release 7 made by the data build from another source
# (seed 2), for the installs of the update tests.
"$cli" generate --quiet --seed 2 "$out/update-source" >/dev/null
"$cli" build --quiet "$out/update-source" "$out/update-release" >/dev/null
"$cli" update pack --release 7 "$out/update-release" "$root/$out/update-release7.tmp" >/dev/null
# A postcode of the package that the sample does not have.
update_postcode=$(tail -n +2 "$out/update-source/postcodes.csv" | cut -d, -f1 |
  grep -vxF -f <(cut -d, -f1 sample/postcodes.csv) | head -n 1)

status=0
for dir in "${builds[@]}"; do
  lib="$root/$dir/libqen.so"
  preload=""
  asan=$(ldd "$lib" | awk '/libasan\.so/ {print $3; exit}')
  if [ -n "$asan" ]; then
    preload="$asan"
  fi
  echo "java-tests: $lib${preload:+ (sanitizers, preloading $preload)}"
  # Each class runs in a virtual machine of its own: the update test installs
  # into a folder of its own, and the instances test counts the live objects
  # of its process.
  for class in orv.qen.EngineTest orv.qen.EngineUpdateTest orv.qen.EngineInstancesTest; do
    if ! env ${preload:+LD_PRELOAD="$preload"} \
        ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:abort_on_error=1}" \
        UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
        "${bin}java" -Xss4m \
          -Dorv.qen.library="$lib" \
          -Dorv.qen.test.data="$data" \
          -Dorv.qen.test.otherChanges="$other" \
          -Dorv.qen.test.update.package="$root/$out/update-release7.tmp" \
          -Dorv.qen.test.update.postcode="$update_postcode" \
          -Dorv.qen.test.postcodes="$root/sample/postcodes.csv" \
          -jar "$junit" --disable-banner --details=summary --fail-if-no-tests \
          --class-path "$out/qen.jar:$out/test-classes" --select-class "$class"; then
      status=1
    fi
  done
done
exit $status

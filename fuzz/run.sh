#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) and runs each for a while.
#   fuzz/run.sh [BUILD_DIR] [SECONDS]      (defaults: build/fuzz, 600)
# Each target works on its own corpus under BUILD_DIR/fuzz-work/, seeded from fuzz/corpus/ and
# kept between runs; fuzz/corpus/ itself is never written. One summary line per target; the
# exit status is non-zero when any target found something.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-build/fuzz}
seconds=${2:-600}
case $build_dir in /*) ;; *) build_dir="$root/$build_dir" ;; esac

cd "$root"
cmake --preset fuzz -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j2 --target fuzz_command_line fuzz_entry_number fuzz_whole_dicom

failed=0
for target in fuzz_command_line fuzz_entry_number fuzz_whole_dicom; do
  echo "fuzzing $target for $seconds s ..."
  bash "$root/fuzz/run_one.sh" "$build_dir/bin/$target" "$root/fuzz" "$build_dir/fuzz-work" "$seconds" keep \
    >"$build_dir/fuzz-work-$target.summary" || failed=1
done
echo "---- fuzz summary ($seconds s per target) ----"
cat "$build_dir"/fuzz-work-*.summary
exit "$failed"

#!/usr/bin/env bash
# Runs one fuzz target for a while on a working copy of its seeds and prints one summary line.
#   run_one.sh BINARY FUZZ_SOURCE_DIR WORK_ROOT SECONDS [fresh|keep]
# The working corpus is WORK_ROOT/<target>/corpus (started anew with "fresh", kept between runs
# with "keep"); crash inputs go to WORK_ROOT/<target>/artifacts/, the log to WORK_ROOT/<target>/fuzz.log.
# Exits non-zero when the target found anything (crash, leak, undefined behaviour, failed check).
set -euo pipefail

binary=$1
source_dir=$2
work_root=$3
seconds=$4
mode=${5:-keep}

target=$(basename "$binary")
work="$work_root/$target"
corpus="$work/corpus"
artifacts="$work/artifacts"
log="$work/fuzz.log"

if [[ $mode == fresh ]]; then rm -rf "$work"; fi
mkdir -p "$corpus" "$artifacts"
rm -f "$artifacts"/*
cp -n "$source_dir/corpus/$target"/* "$corpus"/

status=0
"$binary" -max_total_time="$seconds" -dict="$source_dir/$target.dict" -print_final_stats=1 \
  -artifact_prefix="$artifacts/" -timeout=10 -rss_limit_mb=2048 "$corpus" >"$log" 2>&1 || status=$?

stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
executions=$(stat number_of_executed_units)
per_second=$(stat average_exec_per_sec)
corpus_files=$(find "$corpus" -type f | wc -l)
found=$(find "$artifacts" -type f | head -n 1)

if [[ $status -ne 0 || -n $found ]]; then
  result="FOUND: exit $status${found:+, input $found} (log $log)"
  [[ $status -ne 0 ]] || status=1
  grep -m 5 -E "ERROR|PROPERTY FAILED|runtime error|SUMMARY" "$log" >&2 || true
else
  result="no crash"
fi
printf '%-20s executions %12s  exec/s %8s  corpus %6s files  %s\n' \
  "$target" "${executions:-?}" "${per_second:-?}" "$corpus_files" "$result"
exit "$status"

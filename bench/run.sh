#!/usr/bin/env bash
# Runs every benchmark under Wine and prints one table of the figures, each beside its baseline
# (measured in the same run) and its target; writes the same table to bench/results.md with the
# date and the machine. Figures, never pass/fail: a figure that misses its target is marked, and
# the exit status is non-zero only when a benchmark could not run.
#
#   bash bench/run.sh <win64 build dir>      (./dev bench sets up Wine, the display and the simulator)
#
# MARVESSA_BENCH_ONLY="start-up sensor-to-host" runs only the benchmarks named (the names the log
# gives them), for work on one figure; the table then holds only their rows. The file calls per
# image are counted by a native program, built in the native tree beside the win64 one
# (MARVESSA_NATIVE_BUILD names another).
set -uo pipefail
build=${1:?usage: bench/run.sh <win64 build dir>}
bin=$build/bin
here=$(cd "$(dirname "$0")" && pwd)
native=${MARVESSA_NATIVE_BUILD:-$(dirname "$build")/native}
only=${MARVESSA_BENCH_ONLY:-}
results=$here/results.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -z "$only" ] || results=$work/results.md  # a selection leaves bench/results.md as it is

rows=()          # figure|measured|baseline|target|note
broken=()

log() { printf '\n== %s\n' "$*" >&2; }
wanted() { [ -z "$only" ] || [[ " $only " == *" $1 "* ]]; }

# run_bench NAME LIMIT_SECONDS EXE [ARGS...]: runs one benchmark; its stdout goes to $work/NAME.
run_bench() {
    local name=$1 limit=$2 exe=$3; shift 3
    log "$name"
    local started=$SECONDS rc=0
    if [ ! -f "$bin/$exe" ]; then
        echo "missing: $bin/$exe" >&2; rc=127
    else
        timeout --kill-after=10 "$limit" wine "$bin/$exe" "$@" >"$work/$name" || rc=$?
    fi
    cat "$work/$name" 2>/dev/null >&2 || true
    echo "($name: exit $rc, $((SECONDS - started)) s)" >&2
    if [ "$rc" -ne 0 ]; then
        broken+=("$name")
        rows+=("$name|could not run (exit $rc)|||see the log above")
        return 1
    fi
}

# run_native_bench NAME LIMIT_SECONDS TARGET [ARGS...]: builds TARGET in the native tree and runs it.
run_native_bench() {
    local name=$1 limit=$2 target=$3; shift 3
    log "$name"
    local started=$SECONDS rc=0
    if [ ! -f "$native/CMakeCache.txt" ]; then
        (cd "$here/.." && cmake --preset native -B "$native" >/dev/null) || rc=$?
    fi
    [ "$rc" -ne 0 ] || cmake --build "$native" --target "$target" -j "$(nproc)" >/dev/null || rc=$?
    [ "$rc" -ne 0 ] || timeout --kill-after=10 "$limit" "$native/bin/$target" "$@" >"$work/$name" || rc=$?
    cat "$work/$name" 2>/dev/null >&2 || true
    echo "($name: exit $rc, $((SECONDS - started)) s)" >&2
    if [ "$rc" -ne 0 ]; then
        broken+=("$name")
        rows+=("$name|could not run (exit $rc)|||see the log above")
        return 1
    fi
}

# The benchmarks that print ROW|... lines.
take_rows() {
    local line
    [ -f "$work/$1" ] || return 0
    while IFS= read -r line; do
        line=${line%$'\r'}
        [[ $line == ROW\|* ]] && rows+=("${line#ROW|}")
    done <"$work/$1"
}

# filing_bench prints its own table: entries, runs, ours (median, first and third quartile), bare
# (the same), ratio of the medians; in ms.
take_filing_rows() {  # take_filing_rows [NAME [WHERE]]: NAME's output (default filing), WHERE in the figure's name
    local name=${1:-filing} where=${2:-}
    local entries runs ours ours_q1 ours_q3 bare bare_q1 bare_q3 ratio note
    while read -r entries runs ours ours_q1 ours_q3 bare bare_q1 bare_q3 ratio; do
        [[ $entries =~ ^[0-9]+$ ]] || continue
        note=$(awk -v r="$ratio" 'BEGIN { if (r > 1.05) print "MISSES TARGET" }')
        rows+=("Filing a 3 MB image${where} into $entries entries (median of $runs, interleaved)|$ours ms (${ratio}x; IQR $ours_q1-$ours_q3)|$bare ms (bare Win32 calls; IQR $bare_q1-$bare_q3)|<= 1.05x|$note")
    done < <(tr -d '\r' <"$work/$name")
    # The flushes' own cost (before and after the rename): the bare sequence with and without them, same run.
    local cost with without
    while read -r entries cost with without; do
        rows+=("Flushes of the filed copy${where}, $entries entries (part of the figure above)|$cost ms|$with ms with both flushes, $without ms without (bare Win32 calls)|none of its own|")
    done < <(tr -d '\r' <"$work/$name" | sed -nE 's/^flush cost, *([0-9]+) entries: ([-0-9.]+) ms \(bare Win32 with flush ([0-9.]+) ms, without ([0-9.]+) ms\)$/\1 \2 \3 \4/p')
}

log "machine"
date=$(date -u '+%Y-%m-%d %H:%M UTC')
cpu=$(grep -m1 '^model name' /proc/cpuinfo | sed 's/^[^:]*: *//')
memory=$(awk '/^MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo)
wine_version=$(wine --version 2>/dev/null || echo unknown)
load=$(cut -d' ' -f1-3 /proc/loadavg)
machine="$(nproc) cores, $cpu, $memory memory, $wine_version, load average at start $load"
echo "$date; $machine" >&2

if wanted filing; then run_bench filing 300 filing_bench.exe && take_filing_rows; fi
# Filing on the share: the SMB share of tools/smb-share (./dev bench starts it), the same calls
# made bare on the same share as the baseline.
if ! wanted filing-share && ! wanted window-answer; then
    :
elif [ -n "${MARVESSA_SHARE_UNC:-}" ]; then
    if wanted filing-share; then
        run_bench filing-share 900 filing_bench.exe --share "$MARVESSA_SHARE_UNC\\bench\\" &&
            take_filing_rows filing-share " on the SMB share"
    fi
    # The main window's answers while images are filed on the share, at full speed and with every
    # listing, read, write and flush delayed 3 s.
    if wanted window-answer; then run_bench window-answer 1800 window_answer_bench.exe 3000; take_rows window-answer; fi
else
    broken+=(filing-share window-answer)
    rows+=("Filing on the SMB share|could not run (${MARVESSA_SHARE_ERROR:-no share})|||see the log above")
    rows+=("Main window's answers on the SMB share|could not run (${MARVESSA_SHARE_ERROR:-no share})|||see the log above")
fi
if wanted file-calls; then run_native_bench file-calls 300 file_calls_bench 20 --trace; take_rows file-calls; fi
# The main window's answers while the host takes 7 s in each XRAY_NEW_IMAGE handler, beside a
# host that answers at once.
if wanted slow-host; then run_bench slow-host 400 slow_host_bench.exe 7000; take_rows slow-host; fi
if wanted sensor-to-host; then run_bench sensor-to-host 400 sensor_latency_bench.exe 120; take_rows sensor-to-host; fi
if wanted idle; then run_bench idle 200 idle_bench.exe 60; take_rows idle; fi
if wanted ticks; then run_bench ticks 400 ticks_bench.exe 10000; take_rows ticks; fi
if wanted start-up; then run_bench start-up 400 startup_bench.exe 20; take_rows start-up; fi

table() {
    echo "| Figure | Measured | Baseline (same run) | Target | Note |"
    echo "|---|---|---|---|---|"
    local row
    for row in "${rows[@]}"; do
        local figure measured baseline target note
        IFS='|' read -r figure measured baseline target note <<<"$row"
        echo "| $figure | $measured | $baseline | $target | ${note:-} |"
    done
}

{
    echo "# Benchmark results"
    echo
    echo "Measured by \`./dev bench\` on $date."
    echo
    echo "Machine: $machine."
    echo
    table
    echo
    cat <<'EOF'
Notes on the figures:
- Every figure is measured in the same run as its baseline.
- Sensor to host: the time runs from the poll that reads status 5 (the host has "New Image available"
  then) to the host receiving XRAY_NEW_IMAGE. The sensor's image waits at most one 100 ms poll interval
  for that poll, so the road from the image to the host is at most 100 ms longer. The baseline is what
  must happen anyway: the simulator making the image (AcquireImage) and exporting it (slot 83), and
  the same file calls as the filing made bare (folder test, the two listings, copy, flush, size
  check, rename, flush under the final name, delete), sampled between the program's images so both
  see the same load. The target is a ratio of that work, for the median and the p95 alike, so it
  holds on a fast and a slow machine. 120 images; beside the median the IQR of the program's and
  the bare samples.
- File calls on the server per image filed: bench/file_calls_bench.cpp, a native program that runs
  the program's own form and filing queue (without a worker) over the unit tests' fake file system
  and counts every call that names a file or folder, by kind and by where it goes (a path under
  OUTDIR is the server's; the unfiled folder and the temporary directory are the local disc's), for
  20 images taken with Acquire after a first one, the patient folder there and nothing waiting.
  The floor: one listing (the next free number), one copy under a temporary name, one flush, one
  rename. The log lists every call of the last image in order.
- Filing: the program's filing (CopyToPatientFolder over the Win32 file system) against the same
  calls made bare; the flush rows show what the two flushes cost of it. On the SMB share: the same
  into \\nas\xray\bench\, Samba on loopback reached through smbnetfs and the test's fault layer
  (tools/smb-share), so every call crosses the network stack; the image comes from the local disc.
  The program's and the bare samples are taken one of each at a time, which goes first alternating,
  so a change of the machine's load reaches both; beside each median stands the interquartile
  range (IQR) of its samples. On the share the server's three processes share the two cores with
  the bench, so its samples spread wider: up to 80 and 40 of each there, at most 5 minutes a folder
  (the log also gives the ratio of each pair's samples, median and IQR).
- The main window's answers on the SMB share: a probe sends the program's main window WM_NULL
  (SendMessageTimeoutW) about every 50 ms from a thread of its own and keeps the longest wait for
  an answer, while the program, with AutoAcquire on, takes three images on the share: the first is
  filed, then the share goes away (the fault layer's "fail all ENOTCONN") for the second, which
  waits in Unfiled (its box answered), then the share comes back and the third is filed with the
  waiting one forwarded. Once on the share at full speed (the baseline), once with every listing,
  read, write and flush delayed 3 s ("delay readdir,read,write,flush 3000"), in the same run.
  Opens and attribute reads are never delayed: under Wine the wineserver makes those itself, and
  one held there would stop every process of the prefix, the probe included. The log gives each
  run's boxes, images filed, announced and left waiting.
- The main window's answers while the host is slow: the same probe, while the program with
  AutoAcquire on takes three images 2 s apart into a local folder and the bench's host window
  takes 7 s in each XRAY_NEW_IMAGE handler without pumping (Windows counts such a window as hung
  after 5 s); the baseline is the same schedule with a host that answers at once. The log gives
  each run's images filed and announced, and whether XRAY_TRANSFERRED came last.
- AutoAcquire idle: the CPU time of each process is read from Linux's /proc/<pid>/stat (10 ms
  resolution), since Wine's GetProcessTimes on another process answers a figure that does not move.
  The pointer rests away from the windows: under Wine, a pointer resting on one of the program's
  buttons keeps Wine's mouse-tracking timer (WM_SYSTIMER) running, about 5 % of a core, which Windows
  does not have.
- Resources over many ticks: read after 500 warm-up ticks; the ticks are WM_TIMER messages posted to
  the main window, paced by the status messages the host receives. Wine's GetGuiResources is a stub
  answering 0, so the number of windows, the kernel handles and the memory stand in.
- Start-up and peak memory: three programs started in turn, the order rotating each round: the
  program (simulator registered, a host window, PNR and OUTDIR), the floor program
  (bench/floor_program.cpp: OLE for the GUI thread, common controls 6 by the program's own manifest,
  the acquisition control created and initialised with InitNew, one window with one button and a
  100 ms timer) and the minimal window (reference only). All three are the stripped files that ship
  (bin/*.exe; the debug information lies beside them in bin/*.debug). Start-up runs from
  CreateProcessW to the main window being visible; the memory is read 300 ms later. Peak private
  memory is PeakPagefileUsage (the process's committed private bytes). On these 2 shared cores the
  start-up figure moves with the machine's load (a start is slowed by 20 to 50 ms whenever another
  job takes the core); the per-start times and quartiles are in the log. Where the start-up goes,
  stage by stage: bench/startup_breakdown.md.
EOF
    if ((${#broken[@]})); then
        echo
        echo "Benchmarks that could not run: ${broken[*]}"
    fi
} >"$results"

log "results$([ -n "$only" ] || echo ' (also in bench/results.md)')"
cat "$results"
((${#broken[@]} == 0))

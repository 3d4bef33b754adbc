#!/usr/bin/env bash
# Two workstations file images for the same patient into one shared folder at the same time.
# Each runs the real program under host-sim in a Wine prefix of its own (its own wineserver and
# temporary directory), with a simulated sensor that reports a new image at every poll and an
# operator who answers every warning box. check_shared_folder.py then checks that nothing was
# overwritten, lost or kept back: a number the other workstation takes meanwhile only moves an
# image on to the next number.
#
#   tests/workstations/two_workstations.sh BUILD_DIR [IMAGES_PER_WORKSTATION] [EARLIER_IMAGES] [--scanner] [--share]
#
# With --scanner each workstation also runs a stand-in for a virus scanner that opens every new
# file of the shared patient folder for 300 ms without letting others write or delete it (as its
# own process: Wine enforces sharing only among the processes of one prefix); still no image may
# be kept back.
# The patient folder starts with EARLIER_IMAGES small files Rtg7_1.dcm .. (default 1500), images
# of earlier visits that must stay untouched. A folder that size takes Wine some 15 ms to list, so
# the two workstations often list it at the same moment and pick the same number.
#
# With --share the shared folder is \\nas\xray\workstations\ on the SMB share of tools/smb-share,
# which ./dev starts with two mounts (MARVESSA_SHARE_STATE): each workstation reaches the server
# through a mount of its own, as two clinic PCs would.
#
# Needs WINEPREFIX (a prepared prefix, copied once per build tree) and DISPLAY, as ./dev sets them.
set -euo pipefail
scanner=()
share=
args=()
for arg in "$@"; do
    case "$arg" in
        --scanner) scanner=(--scanner 300) ;;
        --share) share=1 ;;
        *) args+=("$arg") ;;
    esac
done
set -- "${args[@]}"
build=$(cd "$1" && pwd)
images=${2:-20}
earlier=${3:-1500}
here=$(cd "$(dirname "$0")" && pwd)
template=${WINEPREFIX:?WINEPREFIX must name a prepared Wine prefix}
: "${DISPLAY:?DISPLAY must be set}"
run=$build/workstations
patient=7

# The Windows name of a path, or a failure: an empty name would reach the program as an argument.
winpath() {  # winpath PATH [PREFIX]
    local name attempt
    for attempt in 1 2 3; do
        name=$(WINEPREFIX=${2:-$template} winepath -w "$1" 2>/dev/null) && [ -n "$name" ] && { printf '%s\n' "$name"; return 0; }
        sleep 1
    done
    echo "winepath gave no Windows name for $1" >&2
    return 1
}
rm -rf "$run/shared" "$run/ws1" "$run/ws2"
mkdir -p "$run"
check_args=()
if [ -n "$share" ]; then
    if [ -z "${MARVESSA_SHARE_STATE:-}" ] || [ ! -f "$MARVESSA_SHARE_STATE/env" ]; then
        echo "no SMB share: ${MARVESSA_SHARE_ERROR:-MARVESSA_SHARE_STATE names none (./dev starts it)}" >&2
        exit 1
    fi
    . "$MARVESSA_SHARE_STATE/env"
    [ -d "$MARVESSA_SHARE_STATE/mount-2" ] || { echo "the SMB share has no second mount" >&2; exit 1; }
    # The folder as the server keeps it; the workstations reach it as \\nas\xray\workstations\.
    shared=$MARVESSA_SHARE_SERVER_FOLDER/workstations
    outdir="$MARVESSA_SHARE_UNC\\workstations\\"
    check_args=(--shared "$shared" --unc "$MARVESSA_SHARE_UNC\\workstations" )
else
    shared=$run/shared
    outdir="$(winpath "$shared")" || exit 1
    outdir+="\\"
fi
rm -rf "$shared"
mkdir -p "$shared/$patient"
for ((i = 1; i <= earlier; i++)); do echo "earlier image $i" >"$shared/$patient/Rtg${patient}_$i.dcm"; done

prepare_prefix() {  # prepare_prefix PREFIX
    local prefix=$1
    if [ ! -f "$prefix/system.reg" ]; then
        rm -rf "$prefix"
        cp -a "$template" "$prefix"
    fi
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    (
        export WINEPREFIX=$prefix
        wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
        wine regsvr32 /s "$(winepath -w "$build/bin/sensor-sim.dll")"
    ) </dev/null >/dev/null 2>&1 || true
}

# The time each workstation is given grows with its images, never below 300 s: a minute to start
# and close, then two seconds an image (three with the scanner). On the share, where each filing
# lists the folder and every entry crosses the share by itself, a second an image and 0.1 s for
# each entry of the folder at its fullest. What a workstation filed before its time ran out is
# still checked.
if [ -n "$share" ]; then
    timeout=$(awk -v n="$images" -v e="$earlier" 'BEGIN { printf "%d", 60 + n * (1 + (e + 2 * n) * 0.1) }')
else
    timeout=$((60 + images * (${#scanner[@]} ? 3 : 2)))
fi
((timeout >= 300)) || timeout=300
echo "two workstations, $images images each, $earlier earlier ones${share:+, on the SMB share}: each given $timeout s"

started=$SECONDS
pids=()
for n in 1 2; do
    prefix=$run/prefix-$n ws=$run/ws$n
    prepare_prefix "$prefix"
    [ -n "$share" ] && bash "$here/../../tools/smb-share/share.sh" map "$MARVESSA_SHARE_STATE" "$prefix" $n
    mkdir -p "$ws/temp" "$ws/exports" "$ws/appdata"
    printf '# a new image at every poll, then the end of the run\nstatus 5*%d 8\n' "$images" >"$ws/script.txt"
    # The names are made here, one after another, not in the background runs side by side.
    paths=()
    for option in temp script.txt exports record.jsonl boxes.txt appdata; do
        paths+=("--${option%%.*}" "$(winpath "$ws/$option" "$prefix")") || exit 1
    done
    (
        export WINEPREFIX=$prefix WINEDEBUG=-all MARVESSA_BUILD_DIR=$build
        rc=0
        wine "$build/bin/workstation-run.exe" --outdir "$outdir" --pnr $patient "${paths[@]}" --timeout "$timeout" \
            "${scanner[@]}" </dev/null >"$ws/output.txt" 2>&1 || rc=$?
        echo "$rc" >"$ws/exit-code"
    ) &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
elapsed=$((SECONDS - started))
for n in 1 2; do WINEPREFIX=$run/prefix-$n wineserver -k 2>/dev/null || true; done

unfinished=0
for n in 1 2; do
    if [ "$(cat "$run/ws$n/exit-code")" != 0 ]; then
        echo "workstation $n did not run as planned (an image it had not filed yet counts below as kept back or lost):"
        cat "$run/ws$n/output.txt"
        unfinished=1
    fi
done
for n in 1 2; do grep -h "scanner held" "$run/ws$n/output.txt" | sed "s/^workstation-run/ws$n/" || true; done
echo "the two workstations took $elapsed s"
rc=0
python3 "$here/check_shared_folder.py" "${check_args[@]}" "$run" $patient "$earlier" || rc=$?
[ "$unfinished" -eq 0 ] || exit 1
exit "$rc"

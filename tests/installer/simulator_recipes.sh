#!/usr/bin/env bash
# The recipes for trying the program with the sensor simulator, run as the pages give them: each
# ```bat block of docs/deployment.md and docs/host-protocol.md, in a command prompt in the folder
# where the x64 zip was unpacked, on a workstation where C:\XrayTest\ does not exist yet and
# whose user profile is new. Each must file the images it takes into C:\XrayTest\12\, announce
# every one to host-sim with XRAY_TRANSFERRED last, and leave the simulator unregistered; the
# workstation check, run while the simulator is registered, must fail.
#
#   tests/installer/simulator_recipes.sh WIN64_BUILD_DIR
#
# Runs in the Wine prefix of the Windows tests (WINEPREFIX and DISPLAY as ./dev sets them) and
# registers the simulator of the build again at its end, as ./dev left it.
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/../../packaging/common.sh"
: "${WINEPREFIX:?WINEPREFIX must be set}" "${DISPLAY:?DISPLAY must be set}"

run=$build/recipe-test
drive=$WINEPREFIX/drive_c
unpacked=$drive/marvessa-recipe/marvessa-sirona-sensor-$(product_field version)-x64
failures=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
win() { winepath -w "$1" 2>/dev/null; }
clean_up() {
    wine regsvr32 /s "$(win "$build/bin/sensor-sim.dll")" </dev/null >/dev/null 2>&1 || true
    rm -rf "$drive/XrayTest" "$drive/marvessa-recipe"
}
trap clean_up EXIT
rm -rf "$run"; mkdir -p "$run"

for page in deployment host-protocol; do
    # A new workstation: no image folder, a profile of its own, the zip just unpacked.
    rm -rf "$drive/XrayTest" "$run/$page"
    mkdir -p "$run/$page/profile/AppData/Local" "$run/$page/profile/Temp"
    stage_zip_files "$build/bin" "$unpacked"
    python3 "$SOURCE_ROOT/tests/win/host_sample/code_blocks.py" "$SOURCE_ROOT/docs/$page.md" bat "$run/$page/recipe.txt"
    {
        printf 'set LOCALAPPDATA=%s\nset TEMP=%s\nset TMP=%s\n' "$(win "$run/$page/profile/AppData/Local")" \
            "$(win "$run/$page/profile/Temp")" "$(win "$run/$page/profile/Temp")"
        printf 'cd /d "%s"\n' "$(win "$unpacked")"
        cat "$run/$page/recipe.txt"
    } | sed 's/$/\r/' >"$run/$page/recipe.cmd"
    echo "--- the recipe of docs/$page.md"
    cat "$run/$page/recipe.txt"
    timeout 240 wine cmd /c "$(win "$run/$page/recipe.cmd")" </dev/null >"$run/$page/output.txt" 2>&1 || true
    echo "--- what it printed"
    tr -d '\r' <"$run/$page/output.txt"

    record=$unpacked/tools/record.jsonl
    filed=$(ls "$drive/XrayTest/12" 2>/dev/null | grep -c -E '^Rtg12_[0-9]+\.dcm$' || true)
    announced=$(grep -c '"name":"XRAY_NEW_IMAGE"' "$record" 2>/dev/null || true)
    check "$page: the images are filed in C:\\XrayTest\\12\\ ($filed) and each announced ($announced)" \
        test "$filed" -ge 1 -a "$filed" = "$announced"
    check "$page: XRAY_TRANSFERRED is the last message" \
        bash -c 'tail -1 "$1" | grep -q "\"name\":\"XRAY_TRANSFERRED\""' _ "$record"
    check "$page: host-sim saw the program end after XRAY_TRANSFERRED" \
        bash -c '! grep -q -E "terminating it|did not end|no XRAY_TRANSFERRED|TIMEOUT" "$1" "$2"' _ "$run/$page/output.txt" "$record"
    check "$page: the simulator is unregistered at the end" \
        bash -c '! wine reg query "HKLM\\Software\\Classes\\CLSID\\{6C9D8966-37F2-11D5-81CB-00B0D0403E92}" </dev/null >/dev/null 2>&1'
    if grep -q 'MarvessaSironaSensorCheck' "$run/$page/recipe.txt"; then
        check "$page: the workstation check fails while the simulator is registered" \
            grep -q "FAIL  acquisition control .*the sensor simulator for tests is registered in place of the vendor's software" \
            "$run/$page/output.txt"
    fi
done

echo "$failures failed"
[ "$failures" -eq 0 ]

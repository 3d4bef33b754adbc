#!/usr/bin/env bash
# The Windows Installer packages under Wine, in a fresh 64-bit prefix of their own, signed with a
# throwaway certificate: install the x64 package of version N, start the installed program under
# host-sim, upgrade to N+1, replace that by a rebuilt N+1, refuse N over N+1, install the x86
# package beside it and uninstall both, leaving no file, folder or registry key of ours. Each
# package writes where its program lies into the registry view of its architecture (read as
# docs/host-protocol.md shows, by the host sample built from that page) and takes it away again.
# The x86 program cannot run here (the kernel refuses 32-bit code), so its package is only
# installed and uninstalled.
#
#   tests/installer/install_cycle.sh WIN64_BUILD_DIR WIN32_BUILD_DIR
#
# Needs DISPLAY (the installed program opens its window), as ./dev sets it.
set -euo pipefail
source "$(dirname "$0")/test_setup.sh" "$@"
: "${DISPLAY:?DISPLAY must be set}"

run=$build/installer-test
name=$(product_field name) maker=$(product_field maker) version=$(product_field version)
next_version=${version%.*}.$((${version##*.} + 1))
failures=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
started=$SECONDS
say() { printf '[%3ds] %s\n' $((SECONDS - started)) "$*"; }

# --- the packages: x64 N and N+1 (its README marked), x86 N; programs and packages signed ----
export WINEPREFIX=$run/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k 2>/dev/null || true
rm -rf "$run"; mkdir -p "$run/out"
make_test_certificate "$run/certificate"
stage_installer_files "$build/bin" "$run/x64"
stage_installer_files "$build32/bin" "$run/x86"
bash "$PACKAGING_DIR/sign.sh" "$run/x64/MarvessaSironaSensor.exe" "$run/x86/MarvessaSironaSensor.exe" >/dev/null
cp -a "$run/x64" "$run/x64-next"
echo "This copy was installed by the package of version $next_version." >>"$run/x64-next/README.md"
bash "$PACKAGING_DIR/make_msi.sh" x64 "$run/x64" "$run/x64-N.msi" "$version"
bash "$PACKAGING_DIR/make_msi.sh" x64 "$run/x64-next" "$run/x64-N+1.msi" "$next_version"
bash "$PACKAGING_DIR/make_msi.sh" x64 "$run/x64-next" "$run/x64-N+1-rebuilt.msi" "$next_version"  # a new product code
bash "$PACKAGING_DIR/make_msi.sh" x86 "$run/x86" "$run/x86-N.msi" "$version"
bash "$PACKAGING_DIR/sign.sh" "$run/x64-N.msi" "$run/x64-N+1.msi" "$run/x64-N+1-rebuilt.msi" "$run/x86-N.msi"
say "packages made and signed: x64 $version, x64 $next_version twice, x86 $version"

# --- a fresh prefix -------------------------------------------------------------------------
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot --init >/dev/null 2>&1 || true
wineserver -w || true
{
    wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
    # The vendor's classes, served by the simulator's code without the simulator's own version
    # resource: the check takes the simulator itself for what it is, no sensor.
    wine regsvr32 /s "$(winepath -w "$build/bin/vendor-stand-in.dll")"
} </dev/null >/dev/null 2>&1 || true
wineserver -p || true  # persistent from here on, so each wine call starts fast
say "fresh Wine prefix ready"

drive=$WINEPREFIX/drive_c
x64_dir="$drive/Program Files/$maker/$name"
x86_dir="$drive/Program Files (x86)/$maker/$name"
win() { winepath -w "$1" 2>/dev/null; }
# Every file and folder of the machine, less what changes by itself: temporary folders, the
# support logs that the program writes into the user's profile (user data, not installed) and
# the folder of Windows Installer's own cache (what lies in it still counts).
machine_files() {
    (cd "$drive" && find . | sort |
        grep -v -E '^\./(windows/temp|users/[^/]+/Temp|users/[^/]+/AppData/Local/'"$maker"')(/|$)|^\./windows/Installer$')
}
# Every key of the machine's and the user's registry (their whole text kept in registry-<label>.txt),
# less the empty containers that Windows Installer makes at its first use (the system's, not
# ours, and present on any Windows) and Wine's own state, the keys of the display adapters among
# it (each new Wine desktop writes one, and a loaded machine may close and open the desktop
# between two snapshots).
registry_keys() {  # registry_keys LABEL
    local hive
    for hive in HKLM HKCU; do
        wine reg export "$hive" "$run/export.reg" /y </dev/null >/dev/null 2>&1
        iconv -f UTF-16 -t UTF-8 "$run/export.reg" | tr -d '\r'
    done >"$run/registry-$1.txt"
    grep '^\[' "$run/registry-$1.txt" | sort |
        grep -v -E '^\[HKEY_LOCAL_MACHINE\\Software\\(Classes\\Installer(\\(Features|Products|UpgradeCodes))?|Microsoft\\Windows\\CurrentVersion\\Installer\\(UpgradeCodes|UserData(\\S-1-5-18(\\(Components|Products))?)?)|Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall)\]$' |
        grep -v -E '^\[HKEY_CURRENT_USER\\Software\\Wine\\' |
        grep -i -v -E '^\[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Video(\\|\])'
}
# A GUID as Windows Installer writes it into key names: each part reversed, the last two by byte.
packed_guid() {
    python3 -c 'import sys; g = sys.argv[1].strip("{}").replace("-", ""); r = lambda s: s[::-1]
print(r(g[0:8]) + r(g[8:12]) + r(g[12:16]) + "".join(r(g[i:i + 2]) for i in range(16, 32, 2)))' "$1"
}
msi() {  # msi ARGS...: msiexec, its exit code on stdout (Wine keeps the low 8 bits: 1603 reads 67)
    local rc=0
    wine msiexec "$@" </dev/null >/dev/null 2>&1 || rc=$?
    echo "$rc"
}
# The Add/Remove Programs entries named after the product and an architecture:
# "key|DisplayVersion|InstallLocation|Publisher|DisplayName"
arp_entries() {
    local view
    for view in 64 32; do
        { wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:$view </dev/null 2>/dev/null || true; } |
            tr -d '\r' |
            awk -v name="$name" '
                /^HKEY/ { if (found) print key "|" ver "|" loc "|" pub "|" dn; key=$0; found=0; ver=""; loc=""; pub=""; dn="" }
                $1 == "DisplayName" { sub(/^ *DisplayName +REG_SZ +/, ""); dn=$0; found = ($0 == name " (x64)" || $0 == name " (x86)") }
                $1 == "DisplayVersion" { ver=$3 }
                $1 == "Publisher" { sub(/^ *Publisher +REG_SZ +/, ""); pub=$0 }
                $1 == "InstallLocation" { sub(/^ *InstallLocation +REG_SZ +/, ""); loc=$0 }
                END { if (found) print key "|" ver "|" loc "|" pub "|" dn }'
    done | sort -u
}
arp_versions() { arp_entries | cut -d'|' -f2 | sort | tr '\n' ' ' | sed 's/ $//'; }
# The program's own registry values in one view (64 or 32), as "name=value" lines; an empty value
# for one that is not there.
program_key="HKLM\\SOFTWARE\\$maker\\$name"
registered() {  # registered VIEW
    local value
    for value in ProgramPath InstallFolder Architecture Version; do
        printf '%s=%s\n' "$value" "$({ wine reg query "$program_key" /v "$value" /reg:$1 </dev/null 2>/dev/null || true; } |
            tr -d '\r' | sed -n -E "s/^ +$value +REG_SZ +//p")"
    done
}
expected_registration() {  # expected_registration FOLDER ARCH VERSION
    printf 'ProgramPath=%s\nInstallFolder=%s\nArchitecture=%s\nVersion=%s\n' "$1\\MarvessaSironaSensor.exe" "$1\\" "$2" "$3"
}
nothing_registered=$(printf 'ProgramPath=\nInstallFolder=\nArchitecture=\nVersion=\n')
# What a host reads of them: the host of docs/host-protocol.md, built from that page's code.
where() { wine "$build/bin/host-sample.exe" where </dev/null 2>/dev/null | tr -d '\r'; }
found() {  # found X64_PATH X86_PATH STARTED: the lines "where" should print
    printf 'x64: %s\nx86: %s\nstart: %s\n' "$1" "$2" "$3"
}
x64_folder="C:\\Program Files\\$maker\\$name"
x86_folder="C:\\Program Files (x86)\\$maker\\$name"

machine_files >"$run/files-before.txt"
registry_keys before >"$run/keys-before.txt"

# --- install N ------------------------------------------------------------------------------
check "x64 $version installs silently" test "$(msi /i "$(win "$run/x64-N.msi")" /qn /l*v "$(win "$run/install-N.log")")" = 0
check "program and docs in Program Files\\$maker\\$name" \
    test -f "$x64_dir/MarvessaSironaSensor.exe" -a -f "$x64_dir/README.md" -a -f "$x64_dir/docs/deployment.md" -a -f "$x64_dir/docs/host-protocol.md"
check "the workstation check beside it, and nothing else (no stand-ins)" test "$(cd "$x64_dir" && find . -type f | sort | tr '\n' ' ')" = \
    "./MarvessaSironaSensor.exe ./MarvessaSironaSensorCheck.exe ./README.md ./docs/deployment.md ./docs/development.md ./docs/host-protocol.md "
check "where the x64 program lies, in the 64-bit registry view: $(registered 64 | tr '\n' ' ')" \
    test "$(registered 64)" = "$(expected_registration "$x64_folder" x64 "$version")"
check "nothing of it in the 32-bit view" test "$(registered 32)" = "$nothing_registered"
check "a host reading it as docs/host-protocol.md shows finds the x64 program and starts it: $(where | tr '\n' ' ')" \
    test "$(where)" = "$(found "$x64_folder\\MarvessaSironaSensor.exe" none "x64 $x64_folder\\MarvessaSironaSensor.exe")"
check "the installed program carries a valid signature" \
    osslsigncode verify -CAfile "$run/certificate/certificate.pem" -in "$x64_dir/MarvessaSironaSensor.exe" >/dev/null 2>&1
entry=$(arp_entries)
check "one Add/Remove Programs entry, '$name (x64)', version $version, by $maker, with the install location" \
    test "$(cut -d'|' -f2- <<<"$entry")" = "$version|C:\\Program Files\\$maker\\$name\\|$maker|$name (x64)"
registry_keys installed >/dev/null
check "the registry names $maker while installed (so the search at the end can find leftovers)" \
    grep -q -i -F "$maker" "$run/registry-installed.txt"
say "x64 $version installed"

# --- the installed workstation check finds this workstation ready ----------------------------
check_rc=0
timeout 90 wine "$x64_dir/MarvessaSironaSensorCheck.exe" PNR=5 "OUTDIR=$(win "$run/out")\\" </dev/null >"$run/check.txt" 2>&1 || check_rc=$?
check "the installed workstation check reports all OK (exit code $check_rc, report in $run/check.txt)" \
    bash -c 'test "$1" = 0 && grep -q "^OK    acquisition control" "$2" && grep -q "^OK    OUTDIR writable" "$2"' _ "$check_rc" "$run/check.txt"
say "installed check ran"

# --- the installed program starts, files an image for the host and closes --------------------
printf 'status 7 5 7\n' >"$run/sensor-script.txt"
host_rc=0
SENSOR_SIM_SCRIPT=$(win "$run/sensor-script.txt") timeout 90 wine "$build/bin/host-sim.exe" \
    --record "$(win "$run/host-record.jsonl")" --timeout 60 --close-after-images 1 \
    -- "$(win "$x64_dir/MarvessaSironaSensor.exe")" PNR=5 "OUTDIR=$(win "$run/out")\\" AUTOACQUIRE=TRUE \
    </dev/null >"$run/host-sim.txt" 2>&1 || host_rc=$?
check "the installed program ran under host-sim and closed (host-sim exit code $host_rc)" test "$host_rc" = 0
check "it filed an image and told the host" \
    bash -c 'test -f "$1/out/5/Rtg5_1.dcm" && grep -q XRAY_NEW_IMAGE "$1/host-record.jsonl" && grep -q XRAY_TRANSFERRED "$1/host-record.jsonl"' _ "$run"
log_lines=$(cat "$drive"/users/*/AppData/Local/"$maker/$name"/Logs/MarvessaSironaSensor-*.log 2>/dev/null || true)
check "its support log holds the start, the filed image and the close" \
    bash -c 'grep -q " start: version " <<<"$1" && grep -q " filed: .*Rtg5_1.dcm (.* bytes)" <<<"$1" && grep -q " close: " <<<"$1"' _ "$log_lines"
say "installed program ran"

# --- N+1 over N -----------------------------------------------------------------------------
check "x64 $next_version installs over $version" test "$(msi /i "$(win "$run/x64-N+1.msi")" /qn /l*v "$(win "$run/install-N+1.log")")" = 0
check "one product left, version $next_version" test "$(arp_versions)" = "$next_version"
check "the new files are in place" grep -q "package of version $next_version" "$x64_dir/README.md"
check "the registry names version $next_version" test "$(registered 64)" = "$(expected_registration "$x64_folder" x64 "$next_version")"
code_before=$(arp_entries | cut -d'|' -f1)
check "x64 $next_version rebuilt (another product code) installs over the same version" \
    test "$(msi /i "$(win "$run/x64-N+1-rebuilt.msi")" /qn /l*v "$(win "$run/install-rebuilt.log")")" = 0
check "still one product, version $next_version, under the rebuilt package's code" \
    bash -c 'test "$1" = "$2" && test "$(wc -l <<<"$3")" = 1 && test "$3" != "$4"' _ "$(arp_versions)" "$next_version" "$(arp_entries | cut -d'|' -f1)" "$code_before"
say "upgraded to $next_version"

# --- N over N+1 is refused ------------------------------------------------------------------
rc=$(msi /i "$(win "$run/x64-N.msi")" /qn /l*v "$(win "$run/install-N-again.log")")
check "x64 $version over $next_version is refused (msiexec exit code $rc; 1603 shows as 67 under Wine)" test "$rc" != 0
check "the newer version stays, untouched" \
    bash -c 'test "$1" = "$2" && grep -q "package of version $2" "$3/README.md"' _ "$(arp_versions)" "$next_version" "$x64_dir"
check "and so does its registration" test "$(registered 64)" = "$(expected_registration "$x64_folder" x64 "$next_version")"
say "downgrade refused"

# --- x86 beside x64 -------------------------------------------------------------------------
echo "note: the x86 program is installed and uninstalled only; 32-bit programs cannot run on this machine"
# The x86 package goes in and out by the commands of docs/deployment.md's table, as written, in
# a folder that holds it under its release name.
deployment_command() {  # deployment_command TASK: the command of that row, for this version
    sed -n "s/^| $1 | \`\([^\`]*\)\`.*/\1/p" "$SOURCE_ROOT/docs/deployment.md" | sed "s/1\.0\.0/$version/g"
}
as_written() {  # as_written COMMAND: run by cmd in the packages' folder; its exit code
    local rc=0
    (cd "$run/release" && wine cmd /c "$1" </dev/null >/dev/null 2>&1) || rc=$?
    echo "$rc"
}
mkdir -p "$run/release"
cp "$run/x86-N.msi" "$run/release/marvessa-sirona-sensor-$version-x86.msi"
install_x86=$(deployment_command 'install, or upgrade from an older version')
uninstall_x86=$(deployment_command 'uninstall by the package')
check "docs/deployment.md gives the commands for the x86 package: '$install_x86', '$uninstall_x86'" \
    bash -c '[[ $1 == "msiexec /i "*"-x86.msi /qn "* && $2 == "msiexec /x "*"-x86.msi /qn "* ]]' _ "$install_x86" "$uninstall_x86"
check "x86 $version installs beside x64: $install_x86" test "$(as_written "$install_x86")" = 0
check "with the log the command names" test -s "$drive/windows/temp/marvessa-install.log"
check "x86 files in Program Files (x86)\\$maker\\$name" \
    test -f "$x86_dir/MarvessaSironaSensor.exe" -a -f "$x86_dir/MarvessaSironaSensorCheck.exe" -a -f "$x86_dir/docs/deployment.md"
check "Add/Remove Programs tells them apart: '$name (x64)' and '$name (x86)'" \
    test "$(arp_entries | cut -d'|' -f5 | sort | tr '\n' '/')" = "$name (x64)/$name (x86)/"
check "two products installed: x64 $next_version and x86 $version" test "$(arp_versions)" = "$version $next_version"
check "where the x86 program lies, in the 32-bit registry view: $(registered 32 | tr '\n' ' ')" \
    test "$(registered 32)" = "$(expected_registration "$x86_folder" x86 "$version")"
check "the x64 program's registration in the 64-bit view stays as it was" \
    test "$(registered 64)" = "$(expected_registration "$x64_folder" x64 "$next_version")"
check "a host finds both, and starts the x64 one, whose view holds the vendor's control: $(where | tr '\n' ' ')" \
    test "$(where)" = "$(found "$x64_folder\\MarvessaSironaSensor.exe" "$x86_folder\\MarvessaSironaSensor.exe" "x64 $x64_folder\\MarvessaSironaSensor.exe")"
vendor_control='HKLM\Software\Classes\CLSID\{6C9D8966-37F2-11D5-81CB-00B0D0403E92}'
wine reg add "$vendor_control\InprocServer32" /ve /d 'C:\Program Files (x86)\Sirona\CDR\CDRXray.ocx' /f /reg:32 </dev/null >/dev/null 2>&1
check "and the x86 one once the vendor's control is registered for 32-bit programs: $(where | tr '\n' ' ')" \
    test "$(where | tail -1)" = "start: x86 $x86_folder\\MarvessaSironaSensor.exe"
wine reg delete "$vendor_control" /f /reg:32 </dev/null >/dev/null 2>&1
check "x86 uninstalls silently: $uninstall_x86" test "$(as_written "$uninstall_x86")" = 0
check "with the log the command names" test -s "$drive/windows/temp/marvessa-uninstall.log"
check "the x86 files are gone, the x64 ones stay" test ! -e "$drive/Program Files (x86)/$maker" -a -f "$x64_dir/MarvessaSironaSensor.exe"
check "the x86 registration is gone, the x64 one stays" \
    test "$(registered 32)|$(registered 64)" = "$nothing_registered|$(expected_registration "$x64_folder" x64 "$next_version")"
say "x86 installed and uninstalled"

# --- uninstall ------------------------------------------------------------------------------
product_code=$(arp_entries | head -1 | cut -d'|' -f1 | sed 's/.*\\//')
check "x64 uninstalls silently by its product code $product_code" test "$(msi /x "$product_code" /qn /l*v "$(win "$run/uninstall.log")")" = 0
check "no Add/Remove Programs entry left" test -z "$(arp_entries)"
check "no registration left in either view" test "$(registered 64)|$(registered 32)" = "$nothing_registered|$nothing_registered"
check "and a host finds no program" test "$(where)" = "$(found none none none)"
machine_files >"$run/files-after.txt"
registry_keys after >"$run/keys-after.txt"
check "no file or folder of ours left" diff "$run/files-before.txt" "$run/files-after.txt"
check "no registry key of ours left" diff "$run/keys-before.txt" "$run/keys-after.txt"
traces=("$maker" "$product_code" "$(packed_guid "$product_code")")
for code in $(sed -n 's/.*UpgradeCode = "\(.*\)".*/\1/p' "$PACKAGING_DIR/installer.wxs"); do traces+=("$code" "$(packed_guid "$code")"); done
check "no registry value or key names $maker, the product code or an upgrade code, plain or packed" \
    bash -c '! grep -i -F "${@/#/-e}" "$0"' "$run/registry-after.txt" "${traces[@]}"
say "uninstalled"

wineserver -k 2>/dev/null || true
echo "$failures failed"
[ "$failures" -eq 0 ]

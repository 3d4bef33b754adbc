#!/usr/bin/env bash
# ./dev package's work on the built trees, without and with a certificate (a throwaway one
# made here): both architectures' zips and installers, name, maker and version from product.txt
# in the installers and in the program's version resource, one warning that nothing is signed
# without the certificate, and with the certificate every
# program, DLL and installer signed (Authenticode, SHA-256) so that it verifies, while a
# changed byte or a wrong password is caught and the password never shows.
#
#   tests/installer/signed_packages.sh WIN64_BUILD_DIR WIN32_BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/test_setup.sh" "$@"

run=$build/package-test
rm -rf "$run"; mkdir -p "$run/trees"
ln -s "$build" "$run/trees/win64"
ln -s "$build32" "$run/trees/win32"
name=$(product_field name) maker=$(product_field maker) version=$(product_field version)
failures=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
verifies() { osslsigncode verify -CAfile "$run/certificate/certificate.pem" -in "$1" >/dev/null 2>&1; }
unpack() {  # unpack ZIP FOLDER
    python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$1" "$2"
}
msi_property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v p="$2" '$1 == p { print $2 }'; }
# A string of the program's version resource (StringFileInfo, UTF-16).
version_string() {
    python3 - "$1" "$2" <<'PYEOF'
import sys
data = open(sys.argv[1], "rb").read()
key = sys.argv[2].encode("utf-16-le") + b"\0\0"
at = data.find(key)
if at < 0:
    sys.exit(1)
at += len(key)
at += (4 - at % 4) % 4  # the value starts on a 32-bit boundary
end = data.find(b"\0\0", at)
while (end - at) % 2:
    end = data.find(b"\0\0", end + 1)
print(data[at:end].decode("utf-16-le"))
PYEOF
}

# --- without a certificate ------------------------------------------------------------------
unset MARVESSA_SIGN_PFX MARVESSA_SIGN_PASSWORD
bash "$PACKAGING_DIR/package.sh" "$run/trees" "$run/unsigned" >"$run/unsigned.txt" 2>&1 || { cat "$run/unsigned.txt"; exit 1; }
for arch in x64 x86; do
    base=marvessa-sirona-sensor-$version-$arch
    check "$arch: zip and installer made" test -f "$run/unsigned/$base.zip" -a -f "$run/unsigned/$base.msi"
    check "$arch: the installer is not signed without a certificate" bash -c '! osslsigncode verify -in "$1" >/dev/null 2>&1' _ "$run/unsigned/$base.msi"
    msi=$run/unsigned/$base.msi
    check "$arch: installer named '$name ($arch)' by '$maker', version $version" \
        test "$(msi_property "$msi" ProductName)|$(msi_property "$msi" Manufacturer)|$(msi_property "$msi" ProductVersion)" = "$name ($arch)|$maker|$version"
    check "$arch: the installer holds the program and the workstation check" \
        bash -c 'msiinfo export "$1" File | cut -f3 | grep -q -x -F "MarvessaSironaSensor.exe" && msiinfo export "$1" File | cut -f3 | grep -q -x -F "MarvessaSironaSensorCheck.exe"' _ "$msi"
    template=$([ "$arch" = x64 ] && echo "x64;1033" || echo "Intel;1033")
    check "$arch: installer for the $template platform" bash -c 'msiinfo suminfo "$1" | grep -q "^Template: $2$"' _ "$msi" "$template"
    unpack "$run/unsigned/$base.zip" "$run/unsigned/unpacked"
    exe=$run/unsigned/unpacked/$base/MarvessaSironaSensor.exe
    check "$arch: the zip holds the workstation check beside the program" test -f "$run/unsigned/unpacked/$base/MarvessaSironaSensorCheck.exe"
    check "$arch: the program's version resource says '$name' by '$maker', version $version" \
        test "$(version_string "$exe" ProductName)|$(version_string "$exe" CompanyName)|$(version_string "$exe" ProductVersion)|$(version_string "$exe" FileVersion)" = \
        "$name|$maker|$version|$version.0"
    # Symbols: an archive exactly when the build kept debug files beside the binaries.
    debug_files=$(cd "$([ "$arch" = x64 ] && echo "$build" || echo "$build32")/bin" &&
        ls MarvessaSironaSensor*.debug sensor-sim*.debug host-sim*.debug 2>/dev/null | sort | tr '\n' ' ' || true)
    if [ -n "$debug_files" ]; then
        unpack "$run/unsigned/$base-symbols.zip" "$run/unsigned/symbols"
        check "$arch: the symbols archive holds $debug_files" \
            test "$(cd "$run/unsigned/symbols/$base-symbols" && ls | sort | tr '\n' ' ')" = "$debug_files"
    else
        check "$arch: no debug files in the build, so no symbols archive" test ! -e "$run/unsigned/$base-symbols.zip"
    fi
done
upgrade_codes=$(for arch in x64 x86; do msi_property "$run/unsigned/marvessa-sirona-sensor-$version-$arch.msi" UpgradeCode; done | tr '\n' ' ')
# The codes of the released packages: changing one would stop installed versions from upgrading.
check "each architecture keeps its own upgrade code" \
    test "$upgrade_codes" = "{764F2463-ACA4-416E-BC3D-9375D8B278CD} {D8B47B8B-6D74-44AE-B1EB-83CCCAFE3E3F} "
components=$(for arch in x64 x86; do msiinfo export "$run/unsigned/marvessa-sirona-sensor-$version-$arch.msi" Component | tail -n +4 | cut -f2; done)
check "no component id is shared between the architectures" test "$(sort <<<"$components" | uniq -d)" = ""
check "SHA256SUMS lists every package" bash -c 'cd "$1" && sha256sum --quiet -c SHA256SUMS && test "$(wc -l <SHA256SUMS)" = "$(ls *.zip *.msi | wc -l)"' _ "$run/unsigned"

check "no warning about timestamps without a certificate" bash -c '! grep -q TIMESTAMP "$1"' _ "$run/unsigned.txt"
check "without a certificate one warning says that nothing is signed" \
    test "$(grep -c "MARVESSA_SIGN_PFX and MARVESSA_SIGN_PASSWORD are not set, so nothing is signed" "$run/unsigned.txt")" = 1

# --- with a throwaway certificate -----------------------------------------------------------
make_test_certificate "$run/certificate"
unset MARVESSA_SIGN_TIMESTAMP_URL
bash "$PACKAGING_DIR/package.sh" "$run/trees" "$run/signed" >"$run/signed.txt" 2>&1 || { cat "$run/signed.txt"; exit 1; }
check "the password shows nowhere in the output" bash -c '! grep -q -F "$1" "$2"' _ "$MARVESSA_SIGN_PASSWORD" "$run/signed.txt"
check "with a certificate no warning says that nothing is signed" bash -c '! grep -q "nothing is signed" "$1"' _ "$run/signed.txt"
check "signing without a timestamp server warns, once, that the signatures stop validating when the certificate expires" \
    bash -c 'test "$(grep -c "MARVESSA_SIGN_TIMESTAMP_URL is not set" "$1")" = 1 && grep -q "stop validating when the certificate expires" "$1"' _ "$run/signed.txt"
check "SHA256SUMS of the signed packages lists every package" \
    bash -c 'cd "$1" && sha256sum --quiet -c SHA256SUMS && test "$(wc -l <SHA256SUMS)" = "$(ls *.zip *.msi | wc -l)"' _ "$run/signed"
for arch in x64 x86; do
    base=marvessa-sirona-sensor-$version-$arch
    check "$arch: the installer is signed and verifies" verifies "$run/signed/$base.msi"
    check "$arch: its signature is SHA-256" bash -c 'osslsigncode verify -CAfile "$1" -in "$2" 2>/dev/null | grep -q -E "^Message digest algorithm *: SHA256"' _ "$run/certificate/certificate.pem" "$run/signed/$base.msi"
    unpack "$run/signed/$base.zip" "$run/signed/unpacked"
    for file in MarvessaSironaSensor.exe MarvessaSironaSensorCheck.exe tools/sensor-sim.dll tools/host-sim.exe; do
        check "$arch: $file in the zip is signed and verifies" verifies "$run/signed/unpacked/$base/$file"
    done
    # The installer holds the signed program: its cabinet, unpacked, gives the same bytes.
    (cd "$run/signed" && mkdir -p "cab-$arch" && msiextract -C "cab-$arch" "$base.msi" >/dev/null)
    installed_exe=$(find "$run/signed/cab-$arch" -name MarvessaSironaSensor.exe | head -1)
    check "$arch: the program inside the installer is the signed one" cmp -s "$installed_exe" "$run/signed/unpacked/$base/MarvessaSironaSensor.exe"
done
cp "$run/signed/marvessa-sirona-sensor-$version-x64.msi" "$run/changed.msi"
printf 'X' | dd of="$run/changed.msi" bs=1 seek=$(($(stat -c %s "$run/changed.msi") / 2)) conv=notrunc status=none
check "one changed byte breaks the installer's signature" bash -c '! osslsigncode verify -CAfile "$1" -in "$2" >/dev/null 2>&1' _ "$run/certificate/certificate.pem" "$run/changed.msi"
wrong_rc=0
MARVESSA_SIGN_PASSWORD=not-the-password bash "$PACKAGING_DIR/package.sh" "$run/trees" "$run/wrong" >"$run/wrong.txt" 2>&1 || wrong_rc=$?
check "a wrong password stops ./dev package (exit code $wrong_rc) and says so" \
    bash -c 'test "$1" != 0 && grep -q "wrong password" "$2" && ! grep -q -F not-the-password "$2"' _ "$wrong_rc" "$run/wrong.txt"

# A timestamp server is asked for every signature: here one that records each request and
# answers with an error, which must stop ./dev package rather than leave a file unstamped.
port_file=$run/timestamp-port
python3 - "$run/timestamp-requests.txt" "$port_file" <<'PYEOF' &
import http.server, sys
requests, port_file = sys.argv[1], sys.argv[2]
class Refusing(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with open(requests, "a") as out:
            out.write(self.headers.get("Content-Type", "") + "\n")
        self.send_error(503)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Refusing)
open(port_file, "w").write(str(server.server_port))
server.timeout = 60
server.handle_request()
PYEOF
server=$!
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
stamp_rc=0
MARVESSA_SIGN_TIMESTAMP_URL=http://127.0.0.1:$(cat "$port_file")/ bash "$PACKAGING_DIR/package.sh" "$run/trees" "$run/stamped" \
    >"$run/stamped.txt" 2>&1 || stamp_rc=$?
kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true
check "with MARVESSA_SIGN_TIMESTAMP_URL the signing asks that server for a timestamp (RFC 3161)" \
    grep -q -x "application/timestamp-query" "$run/timestamp-requests.txt"
check "a timestamp server that fails stops ./dev package (exit code $stamp_rc), without the warning for a missing one" \
    bash -c 'test "$1" != 0 && ! grep -q "MARVESSA_SIGN_TIMESTAMP_URL is not set" "$2"' _ "$stamp_rc" "$run/stamped.txt"

ls -l "$run/signed" | grep -E '\.(zip|msi)$'
echo "$failures failed"
[ "$failures" -eq 0 ]

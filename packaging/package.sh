#!/usr/bin/env bash
# The release packages, made from the built x64 and x86 trees (./dev package):
#   packaging/package.sh BUILD_ROOT DIST
# For each architecture, in DIST:
#   marvessa-sirona-sensor-<version>-<arch>.zip          the program and its workstation check, the docs
#                                                        and the two stand-ins
#   marvessa-sirona-sensor-<version>-<arch>.msi          Windows Installer package: program, check and docs
#   marvessa-sirona-sensor-<version>-<arch>-symbols.zip  the debug info kept beside the stripped
#                                                        binaries (<file>.debug), where the build made it
# and SHA256SUMS over them all. With MARVESSA_SIGN_PFX and MARVESSA_SIGN_PASSWORD set, every
# program and DLL and both installers are signed and verified (packaging/sign.sh), with a
# timestamp from MARVESSA_SIGN_TIMESTAMP_URL (RFC 3161) when it is set; without one a warning
# says what that means. Without a certificate one warning says that nothing is signed.
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_root=$1 dist=$2
version=$(product_field version)
signing=
if [ -n "${MARVESSA_SIGN_PFX:-}" ] || [ -n "${MARVESSA_SIGN_PASSWORD:-}" ]; then
    : "${MARVESSA_SIGN_PFX:?MARVESSA_SIGN_PASSWORD is set, MARVESSA_SIGN_PFX is not}"
    : "${MARVESSA_SIGN_PASSWORD:?MARVESSA_SIGN_PFX is set, MARVESSA_SIGN_PASSWORD is not}"
    signing=yes
    if [ -z "${MARVESSA_SIGN_TIMESTAMP_URL:-}" ]; then
        echo "warning: MARVESSA_SIGN_TIMESTAMP_URL is not set, so the signatures carry no timestamp: they stop" \
             "validating when the certificate expires, and publisher rules (AppLocker, WDAC) then block the program." \
             "Set it to a time-stamping server (RFC 3161) for a release." >&2
    fi
else
    echo "warning: MARVESSA_SIGN_PFX and MARVESSA_SIGN_PASSWORD are not set, so nothing is signed: these packages" \
         "are test builds, not for clinics (docs/development.md, \"Signing a release\")." >&2
fi
shipped=(MarvessaSironaSensor.exe MarvessaSironaSensorCheck.exe sensor-sim.dll host-sim.exe)

rm -rf "$dist"; mkdir -p "$dist"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for arch in x64 x86; do
    bin=$build_root/$([ "$arch" = x64 ] && echo win64 || echo win32)/bin
    base=marvessa-sirona-sensor-$version-$arch
    binaries=$work/$arch-binaries
    mkdir -p "$binaries"
    for file in "${shipped[@]}"; do cp "$bin/$file" "$binaries/"; done
    if [ -n "$signing" ]; then
        (cd "$binaries" && "$PACKAGING_DIR/sign.sh" "${shipped[@]}")
    fi

    # The zip: program and check, docs and in tools/ the stand-ins for trying an installation.
    stage_zip_files "$binaries" "$work/$base"
    (cd "$work" && zip -qr "$dist/$base.zip" "$base")

    # The installer: program, check and docs.
    stage_installer_files "$binaries" "$work/$arch-installer"
    "$PACKAGING_DIR/make_msi.sh" "$arch" "$work/$arch-installer" "$dist/$base.msi"
    if [ -n "$signing" ]; then "$PACKAGING_DIR/sign.sh" "$dist/$base.msi"; fi

    # The symbols, for reading a crash dump of this very build.
    symbols=$work/$base-symbols
    mkdir -p "$symbols"
    for file in "${shipped[@]}"; do
        for debug in "$bin/$file.debug" "$bin/${file%.*}.debug"; do
            [ -f "$debug" ] && cp "$debug" "$symbols/"
        done
    done
    if [ -n "$(ls -A "$symbols")" ]; then
        (cd "$work" && zip -qr "$dist/$base-symbols.zip" "$(basename "$symbols")")
    else
        echo "no debug files beside the $arch binaries: no symbols archive" >&2
    fi
done
(cd "$dist" && sha256sum ./*.zip ./*.msi >SHA256SUMS)
ls -l "$dist"

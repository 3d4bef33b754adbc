#!/usr/bin/env bash
# One Windows Installer package from a folder laid out by stage_installer_files (common.sh):
#   packaging/make_msi.sh x64|x86 STAGE OUTPUT.msi [VERSION]
# Name and maker come from product.txt, and so does the version unless one is given.
set -euo pipefail
source "$(dirname "$0")/common.sh"
arch=$1 stage=$2 output=$3 version=${4:-$(product_field version)}
case "$arch" in x64|x86) ;; *) echo "make_msi.sh: architecture must be x64 or x86, not $arch" >&2; exit 2 ;; esac
case "$output" in /*) ;; *) output=$PWD/$output ;; esac
[[ $version =~ ^([0-9]+\.[0-9]+)\.([0-9]+)$ ]] || { echo "make_msi.sh: version must be major.minor.build, not $version" >&2; exit 2; }
upgrade_below=${BASH_REMATCH[1]}.$((BASH_REMATCH[2] + 1))  # this version and all below are replaced
# wixl reads the files' Source paths relative to the folder it runs in.
(cd "$stage" && wixl -a "$arch" -D "Arch=$arch" -D "ProductName=$(product_field name)" \
    -D "Maker=$(product_field maker)" -D "Version=$version" -D "UpgradeBelow=$upgrade_below" -o "$output" "$PACKAGING_DIR/installer.wxs")

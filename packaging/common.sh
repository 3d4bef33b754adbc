# Shared by the packaging scripts (sourced): the product's fields from product.txt and the files
# a zip and an installer hold.
PACKAGING_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SOURCE_ROOT=$(dirname "$PACKAGING_DIR")

product_field() {  # product_field name|maker|version
    sed -n "s/^$1=//p" "$SOURCE_ROOT/product.txt"
}

# The installer's files, laid out as installed, with the icon for Add/Remove Programs:
#   stage_installer_files BIN_DIR STAGE
stage_installer_files() {
    local bin=$1 stage=$2
    rm -rf "$stage"; mkdir -p "$stage/docs"
    cp "$bin/MarvessaSironaSensor.exe" "$bin/MarvessaSironaSensorCheck.exe" "$stage/"
    cp "$SOURCE_ROOT/README.md" "$stage/"
    cp "$SOURCE_ROOT/docs/deployment.md" "$SOURCE_ROOT/docs/host-protocol.md" "$SOURCE_ROOT/docs/development.md" "$stage/docs/"
    cp "$SOURCE_ROOT/res/app.ico" "$stage/"
}

# The zip's files, laid out as unpacked: program and check, README and docs, and in tools\ the
# two stand-ins for trying an installation; SHA256SUMS over them.
#   stage_zip_files BIN_DIR STAGE
stage_zip_files() {
    local bin=$1 stage=$2
    rm -rf "$stage"; mkdir -p "$stage/docs" "$stage/tools"
    cp "$bin/MarvessaSironaSensor.exe" "$bin/MarvessaSironaSensorCheck.exe" "$stage/"
    cp "$bin/sensor-sim.dll" "$bin/host-sim.exe" "$stage/tools/"
    cp "$SOURCE_ROOT/README.md" "$stage/"
    cp "$SOURCE_ROOT"/docs/*.md "$stage/docs/"
    (cd "$stage" && find . -type f ! -name SHA256SUMS -printf '%P\n' | sort | xargs sha256sum >SHA256SUMS)
}

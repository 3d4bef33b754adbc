# Shared by the packaging scripts (sourced): the product's fields from product.txt and the files
# an installer holds.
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
    cp "$SOURCE_ROOT/docs/deployment.md" "$SOURCE_ROOT/docs/host-protocol.md" "$stage/docs/"
    cp "$SOURCE_ROOT/res/app.ico" "$stage/"
}

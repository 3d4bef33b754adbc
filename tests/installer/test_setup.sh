# Sourced by the installer tests with their arguments, WIN64_BUILD_DIR WIN32_BUILD_DIR: sets
# build and build32 to the two trees (absolute), brings in the packaging helpers and
#   make_test_certificate FOLDER   a throwaway code-signing certificate made at run time; sets
#                                  MARVESSA_SIGN_PFX and MARVESSA_SIGN_PASSWORD
build=$(cd "$1" && pwd)
build32=$(cd "$2" 2>/dev/null && pwd) || { echo "FAIL: no x86 build tree at $2 (build the win32 preset)"; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/../../packaging/common.sh"

make_test_certificate() {
    local folder=$1
    mkdir -p "$folder"
    MARVESSA_SIGN_PASSWORD=$(openssl rand -hex 16)
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Marvessa throwaway test certificate" \
        -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
        -keyout "$folder/key.pem" -out "$folder/certificate.pem" 2>/dev/null
    printf '%s' "$MARVESSA_SIGN_PASSWORD" >"$folder/password"
    openssl pkcs12 -export -inkey "$folder/key.pem" -in "$folder/certificate.pem" \
        -passout "file:$folder/password" -out "$folder/certificate.p12"
    rm -f "$folder/key.pem" "$folder/password"
    export MARVESSA_SIGN_PFX=$folder/certificate.p12 MARVESSA_SIGN_PASSWORD
}

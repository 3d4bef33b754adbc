#!/usr/bin/env bash
# Signs programs and installer packages in place (Authenticode, SHA-256) and verifies each:
#   MARVESSA_SIGN_PFX=cert.p12 MARVESSA_SIGN_PASSWORD=... packaging/sign.sh FILE...
# The certificate is a PKCS#12 file with its private key; the password never appears on a
# command line (it goes to osslsigncode and openssl through a private file that is deleted).
# MARVESSA_SIGN_TIMESTAMP_URL, when set, names a time-stamping server (RFC 3161).
# Verification trusts the system's certificate authorities and the certificates in the file.
set -euo pipefail
source "$(dirname "$0")/common.sh"
: "${MARVESSA_SIGN_PFX:?MARVESSA_SIGN_PFX must name the PKCS#12 certificate file}"
: "${MARVESSA_SIGN_PASSWORD:?MARVESSA_SIGN_PASSWORD must hold its password}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
printf '%s' "$MARVESSA_SIGN_PASSWORD" >"$work/password"
openssl pkcs12 -in "$MARVESSA_SIGN_PFX" -passin "file:$work/password" -nokeys -out "$work/certificates.pem" 2>/dev/null \
    || { echo "sign.sh: cannot read the certificate file (wrong password?)" >&2; exit 1; }
cat /etc/ssl/certs/ca-certificates.crt "$work/certificates.pem" >"$work/trusted.pem" 2>/dev/null \
    || cp "$work/certificates.pem" "$work/trusted.pem"

timestamp=()
[ -n "${MARVESSA_SIGN_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$MARVESSA_SIGN_TIMESTAMP_URL")
for file in "$@"; do
    osslsigncode sign -pkcs12 "$MARVESSA_SIGN_PFX" -readpass "$work/password" -h sha256 \
        -n "$(product_field name)" "${timestamp[@]}" -in "$file" -out "$work/signed" >/dev/null
    mv "$work/signed" "$file"
    if ! osslsigncode verify -CAfile "$work/trusted.pem" -in "$file" >"$work/verify.txt" 2>&1; then
        cat "$work/verify.txt" >&2
        echo "sign.sh: the signature of $file does not verify" >&2
        exit 1
    fi
    echo "signed and verified: $file"
done

#!/usr/bin/env bash
# Signs Windows files (the .exe, the .msi) in place with osslsigncode, when
# the environment names a code-signing certificate and its key:
#   QUORVEL_SIGNING_CERT      the certificate, with its chain (PEM or DER)
#   QUORVEL_SIGNING_KEY       its private key (PEM or DER)
#   QUORVEL_SIGNING_PASSWORD_FILE  optional: a file holding the key's passphrase
#   QUORVEL_SIGNING_TIMESTAMP_URL  optional: an RFC 3161 time-stamping server,
#                             so that the signature outlives the certificate
# With neither set it signs nothing and says so; with only one it fails.
#   sign.sh FILE...
set -euo pipefail
cert=${QUORVEL_SIGNING_CERT:-} key=${QUORVEL_SIGNING_KEY:-}
if [ -z "$cert" ] && [ -z "$key" ]; then
  echo "not signed (QUORVEL_SIGNING_CERT and QUORVEL_SIGNING_KEY are unset): $*"
  exit 0
fi
if [ -z "$cert" ] || [ -z "$key" ]; then
  echo "signing needs both QUORVEL_SIGNING_CERT and QUORVEL_SIGNING_KEY" >&2
  exit 1
fi
options=(-certs "$cert" -key "$key" -h sha256 -n quorvel)
[ -z "${QUORVEL_SIGNING_PASSWORD_FILE:-}" ] || options+=(-readpass "$QUORVEL_SIGNING_PASSWORD_FILE")
[ -z "${QUORVEL_SIGNING_TIMESTAMP_URL:-}" ] || options+=(-ts "$QUORVEL_SIGNING_TIMESTAMP_URL")
trap 'rm -f "$file.signed"' EXIT
for file in "$@"; do
  # osslsigncode writes a new file; it replaces the old one once complete.
  osslsigncode sign "${options[@]}" -in "$file" -out "$file.signed" >/dev/null
  mv -f "$file.signed" "$file"
  echo "signed: $file"
done

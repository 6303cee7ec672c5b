#!/usr/bin/env bash
# Signing the Windows packages: with a throwaway self-signed certificate made
# here, named in the environment as a release would name the real one, the
# installer and the zip are built again; the installer, the exe inside it
# and the exe in the zip must each verify against that certificate. Built
# once more without it, the installer carries no signature, and is left as
# the other tests expect it.
#   signing_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
fail() { echo "$*"; exit 1; }
msi=$build/packages/quorvel-$version-windows-x86_64.msi
work=$(mktemp -d "$build/signing-test.XXXXXX")
trap 'rm -rf "$work"; rm -f "$msi"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=quorvel test signer" \
  -addext extendedKeyUsage=codeSigning -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
verify() {
  osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "$1 does not verify"; }
  grep -q 'Subject: /CN=quorvel test signer' "$work/verify.log" || fail "$1 is signed by someone else"
}

rm -f "$msi"
export QUORVEL_SIGNING_CERT=$work/cert.pem QUORVEL_SIGNING_KEY=$work/key.pem
cmake --build "$build" --target msi >/dev/null
(cd "$build" && cpack -G ZIP -B "$work/zip" >/dev/null)
verify "$msi"
msiextract -C "$work/msi" "$msi" >/dev/null
verify "$(find "$work/msi" -name quorvel.exe)"
python3 -m zipfile -e "$work/zip/quorvel-$version-windows-x86_64.zip" "$work/zip"
verify "$work/zip/quorvel-$version-windows-x86_64/quorvel.exe"

rm -f "$msi"
unset QUORVEL_SIGNING_CERT QUORVEL_SIGNING_KEY
cmake --build "$build" --target msi >/dev/null
! osslsigncode verify -CAfile "$work/cert.pem" -in "$msi" >/dev/null 2>&1 ||
  fail "built without a certificate, the installer is still signed"
trap 'rm -rf "$work"' EXIT
echo "the installer, its exe and the zip's exe verify against the certificate they were signed with"

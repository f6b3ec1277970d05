#!/usr/bin/env bash
# Signing, with a throw-away self-signed certificate made here: the signed
# program and installer carry a signature that osslsigncode reads back, and
# without a certificate the build says it did not sign.
# Usage: sign_test.sh EXE MSI
set -euo pipefail
exe=$1 msi=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

out=$(env -u Q7_SIGN_CERT -u Q7_SIGN_KEY "$here/scripts/sign_windows.sh" "$work/none.exe" 2>&1)
[[ "$out" == "not signed: none.exe"* ]] || fail "without a certificate it said: $out"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=q7reader test signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2> /dev/null
for f in "$exe" "$msi"; do
  copy=$work/$(basename "$f")
  cp "$f" "$copy"
  Q7_SIGN_CERT=$work/cert.pem Q7_SIGN_KEY=$work/key.pem "$here/scripts/sign_windows.sh" "$copy"
  # A self-signed certificate has no trusted root: the signature is read and
  # its signer named; the chain is what a real certificate adds.
  osslsigncode verify -CAfile "$work/cert.pem" -in "$copy" > "$work/verify.log" 2>&1 || true
  grep -q "q7reader test signer" "$work/verify.log" || { cat "$work/verify.log"; fail "$(basename "$f"): no signer read back"; }
  grep -q "Signature verification: ok" "$work/verify.log" || { cat "$work/verify.log"; fail "$(basename "$f"): signature not ok"; }
  echo "signed and verified: $(basename "$f")"
done

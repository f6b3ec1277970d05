#!/usr/bin/env bash
# Signing, with a throw-away self-signed certificate made here: the signed
# program, the installer and the setup program carry a signature that
# osslsigncode reads back, the setup's uninstaller is signed as the setup
# makes it, and without a certificate the build says it did not sign.
# Usage: sign_test.sh EXE MSI NSI   (NSI: the setup's script, in the folder
#   of the files it takes)
set -euo pipefail
exe=$1 msi=$2 nsi=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

out=$(env -u Q7_SIGN_CERT -u Q7_SIGN_KEY "$here/scripts/sign_windows.sh" "$work/none.exe" 2>&1)
[[ "$out" == "not signed: none.exe"* ]] || fail "without a certificate it said: $out"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=q7reader test signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2> /dev/null
# The setup made again with the certificate given: its uninstaller, made
# inside it, is signed there.
(cd "$(dirname "$nsi")" && Q7_SIGN_CERT=$work/cert.pem Q7_SIGN_KEY=$work/key.pem \
  makensis -V2 -INPUTCHARSET UTF8 -DOUTFILE="$work/setup.exe" "$(basename "$nsi")") > "$work/makensis.log" 2>&1 ||
  { cat "$work/makensis.log"; fail "makensis"; }
grep -q "^signed: makensis" "$work/makensis.log" || { cat "$work/makensis.log"; fail "the uninstaller was not signed"; }
echo "signed as it was made: the setup's uninstaller"
for f in "$exe" "$msi" "$work/setup.exe"; do
  copy=$work/signed-$(basename "$f")
  cp "$f" "$copy"
  Q7_SIGN_CERT=$work/cert.pem Q7_SIGN_KEY=$work/key.pem "$here/scripts/sign_windows.sh" "$copy"
  # A self-signed certificate has no trusted root: the signature is read and
  # its signer named; the chain is what a real certificate adds.
  osslsigncode verify -CAfile "$work/cert.pem" -in "$copy" > "$work/verify.log" 2>&1 || true
  grep -q "q7reader test signer" "$work/verify.log" || { cat "$work/verify.log"; fail "$(basename "$f"): no signer read back"; }
  grep -q "Signature verification: ok" "$work/verify.log" || { cat "$work/verify.log"; fail "$(basename "$f"): signature not ok"; }
  echo "signed and verified: $(basename "$f")"
done

#!/usr/bin/env bash
# Signs a Windows file (the exe, the installer) in place with osslsigncode,
# when a code-signing certificate and its key are given:
#   Q7_SIGN_CERT  the certificate (PEM or DER; a chain may follow it)
#   Q7_SIGN_KEY   its private key
#   Q7_SIGN_PASS  the key's password, if it has one
# Without them the file stays unsigned, and this says so.
# Usage: sign_windows.sh FILE
set -euo pipefail
file=$1
if [ -z "${Q7_SIGN_CERT:-}" ] || [ -z "${Q7_SIGN_KEY:-}" ]; then
  echo "not signed: $(basename "$file") (set Q7_SIGN_CERT and Q7_SIGN_KEY to sign it)"
  exit 0
fi
pass=()
[ -n "${Q7_SIGN_PASS:-}" ] && pass=(-pass "$Q7_SIGN_PASS")
signed=$file.signing.$$  # osslsigncode writes a new file only
rm -f "$signed"
trap 'rm -f "$signed"' EXIT
osslsigncode sign -certs "$Q7_SIGN_CERT" -key "$Q7_SIGN_KEY" "${pass[@]}" -h sha256 \
  -n "q7reader" -i "https://q7reader.invalid/" -in "$file" -out "$signed" > /dev/null
mv -f "$signed" "$file"
echo "signed: $(basename "$file")"

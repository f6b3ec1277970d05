#!/usr/bin/env bash
# Makes the Windows installer with wixl from a .wxs and the files it names
# (each by its name alone). The same files give the same installer, byte for byte:
#   - the product and package codes are made from the files' contents, so a
#     build that differs is a new product, which replaces the installed one;
#   - wixl's clock is held at SOURCE_DATE_EPOCH (faketime), as the installer
#     records when it was made, and its files are dated then too.
# wixl leaves the same version out of what its upgrade replaces: every build
# of one version must replace the one installed, never sit beside it, so the
# upgrade row is made to include it.
# Usage: make_msi.sh WXS MSI SOURCE_DATE_EPOCH FILE...
set -euo pipefail
wxs=$1 msi=$2 epoch=$3
shift 3
upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9a-fA-F-]*\)".*/\1/p' "$wxs" | head -n 1)
[ -n "$upgrade_code" ] || { echo "make_msi.sh: no UpgradeCode in $wxs" >&2; exit 1; }

# A name-based code (the form of RFC 4122's version 5) from a digest.
code_from() {
  local h
  h=$(printf '%s' "$1" | sha1sum | cut -c1-32)
  printf '%s-%s-5%s-%x%s-%s' "${h:0:8}" "${h:8:4}" "${h:13:3}" $(((0x${h:16:1} & 0x3) | 0x8)) "${h:17:3}" \
    "${h:20:12}" | tr 'a-f' 'A-F'
}
contents=$(sha256sum "$wxs" "$@" | cut -d' ' -f1 | tr -d '\n')
product_code=$(code_from "$upgrade_code product $contents")
package_code=$(code_from "$upgrade_code package $contents")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s/PRODUCT-CODE-FROM-FILES/$product_code/" "$wxs" > "$work/q7reader.wxs"
# The cabinet keeps each file's time: copies dated at the epoch, under the
# names the .wxs gives them.
mkdir "$work/files"
for f in "$@"; do
  cp "$f" "$work/files/"
  touch -d "@$epoch" "$work/files/$(basename "$f")"
done
clock=$(TZ=UTC date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
held() { TZ=UTC faketime -f "$clock" "$@"; }
(cd "$work/files" && held wixl -a x64 -o "$work/out.msi" "$work/q7reader.wxs")

# The row that finds what to replace: older versions and this one.
field() { msiinfo export "$work/out.msi" Upgrade | tr -d '\r' | awk -F'\t' -v n="$1" '$7 == "WIX_UPGRADE_DETECTED" { print $n }'; }
attributes=$(field 5) code=$(field 1) min=$(field 2) max=$(field 3)
[ -n "$attributes" ] || { echo "make_msi.sh: wixl made no upgrade row" >&2; exit 1; }
# The row again, with what was empty left out (libmsi's SQL has no NULL).
columns="\`UpgradeCode\`, \`Attributes\`, \`ActionProperty\`"
values="'$code', $((attributes | 0x200)), 'WIX_UPGRADE_DETECTED'"
[ -z "$min" ] || { columns+=", \`VersionMin\`"; values+=", '$min'"; }
[ -z "$max" ] || { columns+=", \`VersionMax\`"; values+=", '$max'"; }
held msibuild "$work/out.msi" -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'"
held msibuild "$work/out.msi" -q "INSERT INTO \`Upgrade\` ($columns) VALUES ($values)"
# The entry in the list of programs: its folder (ARPINSTALLLOCATION, set
# once the folder is known, just after CostFinalize: wixl puts a custom
# action of its own only at the sequence's end, deferred) and its size
# (ARPSIZE, in KB, from the files).
held msibuild "$work/out.msi" -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) \
  VALUES ('SetARPINSTALLLOCATION', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')"
held msibuild "$work/out.msi" -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) \
  VALUES ('SetARPINSTALLLOCATION', 1001)"
size_kb=$(( ($(cat "$@" | wc -c) + 1023) / 1024 ))
held msibuild "$work/out.msi" -q "INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('ARPSIZE', '$size_kb')"
# The package code in the summary, with the texts wixl put there.
subject=$(msiinfo suminfo "$work/out.msi" | sed -n 's/^Subject: //p')
author=$(msiinfo suminfo "$work/out.msi" | sed -n 's/^Author: //p')
template=$(msiinfo suminfo "$work/out.msi" | sed -n 's/^Template: //p')
held msibuild "$work/out.msi" -s "$subject" "$author" "$template" "{$package_code}"
mv -f "$work/out.msi" "$msi"

# What Windows shows of an installed q7reader, under Wine (sourced; needs
# WINEPREFIX): its entries in "Apps & features" and its Start-menu entry.

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# The uninstall keys whose DisplayName is q7reader, from either installer.
listed_keys() {
  local key
  for key in $(wine reg query "$uninstall_key" 2> /dev/null | tr -d '\r' | grep -i '^HKEY.*\\Uninstall\\.'); do
    wine reg query "$key" 2> /dev/null | tr -d '\r' | grep -q 'DisplayName[[:space:]]*REG_SZ[[:space:]]*q7reader$' &&
      echo "$key"
  done
}

# One DisplayVersion per entry.
listed_versions() {
  local key
  for key in $(listed_keys); do
    wine reg query "$key" /v DisplayVersion 2> /dev/null | tr -d '\r' |
      sed -n 's/.*DisplayVersion[[:space:]]*REG_SZ[[:space:]]*//p'
  done
}

# The Start-menu entry: all users' menu, or (Wine puts an MSI's there) the
# installing user's.
start_menu_entry_found() {
  find "$WINEPREFIX/drive_c/ProgramData" "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs/q7reader.lnk' \
    2>/dev/null | grep -q .
}

# What a run that failed left installed in the prefix: removed, whichever
# installer put it there.
remove_what_a_failed_run_left() {
  local key dir="$WINEPREFIX/drive_c/Program Files/q7reader"
  for key in $(listed_keys); do
    case ${key##*\\} in
      \{*) timeout 120 wine msiexec /x "${key##*\\}" /qn > /dev/null 2>&1 || true ;;
    esac
  done
  if [ -x "$dir/uninstall.exe" ] || [ -f "$dir/uninstall.exe" ]; then
    timeout 120 wine "$dir/uninstall.exe" /S > /dev/null 2>&1 || true
    for _ in $(seq 100); do [ -e "$dir/uninstall.exe" ] || break; sleep 0.2; done
  fi
}

# The PIDs of the readers that run from this prefix: WINEPREFIX in their
# environment is this one's. Another user's or another test's readers, in
# prefixes of their own, are never among them.
prefix_readers() {
  local p
  for p in /proc/[0-9]*; do
    tr '\0' '\n' 2> /dev/null < "$p/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    tr '\0' ' ' 2> /dev/null < "$p/cmdline" | grep -qi 'Program Files.q7reader.q7reader\.exe' || continue
    echo "${p#/proc/}"
  done
}

# Ends, by PID, the readers that run from this prefix.
end_prefix_readers() {
  local p
  for p in $(prefix_readers); do kill "$p" 2> /dev/null || true; done
}

# entry_value NAME: NAME's value in the one entry in the list of programs
# (a DWORD as a number).
entry_value() {
  local key
  key=$(listed_keys | head -n 1)
  [ -n "$key" ] || return 0
  wine reg query "$key" /v "$1" 2> /dev/null | tr -d '\r' |
    sed -n "s/^[[:space:]]*$1[[:space:]]*REG_[A-Z_]*[[:space:]]*//p" |
    while read -r value; do case $value in 0x*) echo $((value)) ;; *) echo "$value" ;; esac; done
}

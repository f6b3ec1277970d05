# What the Wine tests of the real window share (sourced; needs WINEPREFIX,
# and `out`, the test's output folder): their failure with the screen kept,
# the prefix's COM links put back as they were found, their helpers ended
# by PID, and a path as the program under Wine names it.

# fail MESSAGE: ends the test, the screen as it was then kept in
# OUTPUT_DIR/failure.png.
fail() {
  import -window root "$out/failure.png" 2>/dev/null || true
  echo "FAIL: $* (screen: $out/failure.png)" >&2
  exit 1
}

# keep_com_links N...: where COMn of the prefix leads now, for
# put_back_com_links at the end; the tests after this one have their ports
# where they left them.
declare -gA kept_com_links=()
keep_com_links() {
  local n
  for n in "$@"; do kept_com_links[$n]=$(readlink "$WINEPREFIX/dosdevices/com$n" || true); done
}

# put_back_com_links: each kept link as it was, and removed where there was
# none.
put_back_com_links() {
  local n link
  for n in "${!kept_com_links[@]}"; do
    link=$WINEPREFIX/dosdevices/com$n
    if [ -n "${kept_com_links[$n]}" ]; then ln -sfn "${kept_com_links[$n]}" "$link"; else rm -f "$link"; fi
  done
}

# end_pids SECONDS PID...: the processes this test started, each ended by
# its PID (the machine is shared: never by name), then each waited for up
# to SECONDS. Empty PIDs, of helpers not started or already waited for, are
# passed over.
end_pids() {
  local seconds=$1 p
  shift
  for p in "$@"; do [ -z "$p" ] || kill "$p" 2>/dev/null || true; done
  for p in "$@"; do [ -z "$p" ] || timeout "$seconds" tail --pid="$p" -f /dev/null || true; done
}

# exit_by_keyboard WINDOW: Alt+X, as a person ends the reader started as
# `pid` (needs scripts/x11_lib.sh's press); it must end within 20 s, with
# status 0. `pid` is then cleared: nothing is left to end.
exit_by_keyboard() {
  local status=0
  press "$1" alt+x
  timeout 20 tail --pid="$pid" -f /dev/null || fail "Exit did not end the program"
  wait "$pid" || status=$?
  pid=
  [ "$status" = 0 ] || fail "exit status $status"
}

# windows_path PATH: the Linux path as Wine names it (drive Z: is the root).
windows_path() { printf "%s" "Z:${1//\//\\}"; }

#!/usr/bin/env bash
# The screen reader's view: a virtual display, a session bus with the
# accessibility bus, and the AT-SPI client in check.py.
# Usage: a11y_test.sh Q7READER Q7SIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = "--in-session" ]; then
  shift
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  sleep 1
  exec /usr/bin/python3 "$here/check.py" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- "$0" --in-session "$1" "$2" "$work" 2>&1 |
  grep -vE "XDG_RUNTIME_DIR|dbus-daemon|SpiRegistry|propagateSizeHints"
exit "${PIPESTATUS[0]}"

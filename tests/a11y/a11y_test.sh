#!/usr/bin/env bash
# The screen reader's view: a virtual display, a session bus with the
# accessibility bus, and the AT-SPI client in check.py.
# Usage: a11y_test.sh Q7READER Q7SIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = "--in-session" ]; then
  shift
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  # Until the accessibility bus answers, however long a loaded machine takes.
  for _ in $(seq 300); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress > /dev/null 2>&1 && break
    sleep 0.1
  done
  exec /usr/bin/python3 "$here/check.py" "$@"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/q7-a11y.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$here/../../scripts/own_display.sh" "-screen 0 1024x768x24" dbus-run-session -- "$0" --in-session "$1" "$2" "$work" 2>&1 |
  grep -vE "XDG_RUNTIME_DIR|dbus-daemon|SpiRegistry|propagateSizeHints|X connection to .* broken"
exit "${PIPESTATUS[0]}"

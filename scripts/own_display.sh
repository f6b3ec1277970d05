#!/usr/bin/env bash
# Runs a command on a virtual X display of its own. Xvfb chooses the number
# itself (-displayfd) and holds it from the start, so two runs at once, or
# another program that looks for a free display, never take the same one
# (xvfb-run -a picks the first free number, which others may pick too). The
# display's cookie is in a file of its own; the server ends with the command.
# Usage: own_display.sh "SERVER_ARGS" COMMAND [ARG...]
set -euo pipefail
server_args=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/q7-display.XXXXXX")
xvfb=
finish() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2> /dev/null || true
    wait "$xvfb" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export XAUTHORITY=$work/Xauthority
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server reads every cookie of its file: one under a placeholder name
# now, the display's own name once the number is known.
: > "$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
# shellcheck disable=SC2086  # the server's arguments, word by word
Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp $server_args 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
number=
for _ in $(seq 600); do
  number=$(head -1 "$work/display" 2> /dev/null || true)
  [ -n "$number" ] && break
  kill -0 "$xvfb" 2> /dev/null || { echo "Xvfb did not start: $(tail -3 "$work/xvfb.log")" >&2; exit 1; }
  sleep 0.1
done
[ -n "$number" ] || { echo "Xvfb gave no display in 60 s" >&2; exit 1; }
xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie"
xauth -q -f "$XAUTHORITY" remove :0
export DISPLAY=:$number
unset WAYLAND_DISPLAY
status=0
"$@" || status=$?
exit "$status"

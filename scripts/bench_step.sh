# Sourced: the bench's steps, for scripts/bench.sh and
# scripts/bench_side_by_side.sh. The caller sets `work` (a folder of its
# own) and `rows` (a file in it).

# step NAME LIMIT COMMAND...: runs COMMAND at most LIMIT seconds; its rows
# are added to $work/sections, and its failure or time-out is a failed row.
step() {
  local name=$1 limit=$2 status=0
  shift 2
  : > "$rows"
  # The step's status through a file: the filter ends the pipe.
  { Q7_BENCH_TABLE=$rows timeout --kill-after=30 "$limit" "$@" 2>&1 || echo "$?" > "$work/status"; } |
    grep --line-buffered -vE "XDG_RUNTIME_DIR|propagateSizeHints|X11 connection|FS volume label" || true
  if [ -s "$work/status" ]; then
    status=$(cat "$work/status")
    rm -f "$work/status"
  fi
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "| $name | | | | **failed: did not end within $limit s** |" >> "$rows"
    echo "$name: failed, did not end within $limit s"
  elif [ "$status" -ne 0 ]; then
    echo "| $name | | | | **failed: exit status $status** |" >> "$rows"
    echo "$name: failed, exit status $status"
  fi
  cat "$rows" >> "$work/sections"
}

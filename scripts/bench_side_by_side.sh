#!/usr/bin/env bash
# Measures an older commit's reader beside the current tree's, in one run
# and with the same bench binaries, and writes docs/side-by-side.md: for
# each figure the base's row and the current's one after the other, and
# whether the current reader is better, the same or worse.
# Usage: scripts/bench_side_by_side.sh BASE_COMMIT [BUILD_DIR] [-- FIGURE...]
#
# BUILD_DIR (build by default) is the current tree's build with the
# benchmarks; its bench binaries measure both readers. FIGURE is `figures`
# (bench/figures, in-process) or a figure of bench/process_figures: startup
# connect cpu reads rates done throughput scan silence memory; all by
# default.
# The base's reader is built in a worktree of its own under BUILD_DIR
# (side-base/), which is removed once it is built. The figures take turns:
# base then current for the first, current then base for the next, so that
# neither reader always runs on a machine that has just warmed up.
#
# Nothing here waits without a limit: each step has one, and a step that
# fails or runs out of time is a failed row of the page; the next one runs.
set -euo pipefail
# On an X display of the bench's own (scripts/own_display.sh), which ends
# with it.
if [ -z "${Q7_BENCH_OWN_DISPLAY:-}" ]; then
  Q7_BENCH_OWN_DISPLAY=1 exec "$(dirname "$0")/own_display.sh" "-screen 0 1024x768x24" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
all_figures=(figures startup connect cpu reads rates "done" throughput scan silence memory)
usage() {
  sed -n '6,12p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
[ $# -ge 1 ] || usage
base=$1
shift
build_arg=build
if [ $# -gt 0 ] && [ "$1" != -- ]; then
  build_arg=$1
  shift
fi
[ "${1:-}" != -- ] || shift
figures=("$@")
[ ${#figures[@]} -gt 0 ] || figures=("${all_figures[@]}")
for figure in "${figures[@]}"; do
  [[ " ${all_figures[*]} " == *" $figure "* ]] || { echo "No figure \"$figure\"." >&2; usage; }
done
build=$(cd "$build_arg" && pwd)
for program in app/q7reader bench/figures bench/process_figures; do
  [ -x "$build/$program" ] || { echo "$build/$program is not built (./dev.sh bench-side builds it)." >&2; exit 1; }
done
base_commit=$(git -C "$root" rev-parse --verify "$base^{commit}")
page=$root/docs/side-by-side.md
mkdir -p "$root/docs"
side=$build/side-base
work=$(mktemp -d)
remove_base() {
  if [ -e "$side/src" ]; then
    git -C "$root" worktree remove --force "$side/src" || true
  fi
  rm -rf "$side"
}
trap 'remove_base; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
rows=$work/rows
. "$root/scripts/bench_step.sh"

started=$(date -u +%s)
# The tree measured is the one at the start: commits or edits made while
# the bench runs are not what it built.
current_commit=$(git -C "$root" rev-parse HEAD)
dirty=$(git -C "$root" status --porcelain --untracked-files=no -- . ':!docs/performance.md' ':!docs/side-by-side.md' \
  2> /dev/null | grep -q . &&
  echo " with changes not committed" || true)
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

# The base's reader, with dev.sh's flags, without the tests and the
# benchmarks: only its program is measured. What an interrupted run left
# goes first.
echo "== building $(git -C "$root" log -1 --format='%h %s' "$base_commit")"
remove_base
git -C "$root" worktree prune
git -C "$root" worktree add --detach "$side/src" "$base_commit" > /dev/null
cmake -S "$side/src" -B "$side/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7_WERROR=ON \
  -DQ7_BUILD_TESTS=OFF -DQ7_BUILD_BENCH=OFF > /dev/null
timeout --kill-after=30 1800 cmake --build "$side/build" --target q7reader
git -C "$root" worktree remove --force "$side/src"
declare -A readers=([base]="$side/build/app/q7reader" [current]="$build/app/q7reader")

# measure FIGURE WHO: the figure with the base's or the current reader;
# its rows in $work/FIGURE.WHO, its seconds in $work/FIGURE.WHO.seconds.
measure() {
  local figure=$1 who=$2 begun command limit
  if [ "$figure" = figures ]; then
    command=("$build/bench/figures") limit=300
  else
    command=("$build/bench/process_figures" "$figure") limit=900
  fi
  echo
  echo "== $figure, $who reader"
  begun=$(date -u +%s)
  : > "$work/sections"
  step "$figure" "$limit" env Q7_BENCH_READER="${readers[$who]}" "${command[@]}"
  mv "$work/sections" "$work/$figure.$who"
  echo $(($(date -u +%s) - begun)) > "$work/$figure.$who.seconds"
}

turn=0
for figure in "${figures[@]}"; do
  if [ $((turn % 2)) -eq 0 ]; then
    measure "$figure" base
    measure "$figure" current
  else
    measure "$figure" current
    measure "$figure" base
  fi
  turn=$((turn + 1))
done
ended=$(date -u +%s)

# side_by_side BASE_ROWS CURRENT_ROWS: the rows paired by figure, the base's
# first, the current's with its comparison. A figure is decided from its
# ratio to its floor where it has one (the floor is measured again in each
# run), otherwise from its first number: better or worse where each
# reader's median lies outside the other's range (without ranges: medians
# more than 3 % apart), the same otherwise. Throughput is better higher,
# every other figure lower.
side_by_side() {
  awk -v base_file="$1" '
    function cells(line, out,   n, i) {
      gsub(/\\\|/, "\001", line)
      n = split(line, out, "|")
      for (i = 2; i < n; ++i) {
        gsub(/^ +| +$/, "", out[i])
        gsub("\001", "\\|", out[i])
        out[i - 1] = out[i]
      }
      return n - 2
    }
    # The figure compared: "ratio M (L to H" or a leading "M (L to H".
    function spread(text, s,   at, m, parts) {
      at = match(text, /ratio [0-9.]+( \([0-9.]+ to [0-9.]+)?/)
      if (at) text = substr(text, at + 6, RLENGTH - 6)
      else if (match(text, /^[0-9.]+( \([0-9.]+ to [0-9.]+)?/)) text = substr(text, 1, RLENGTH)
      else return 0
      m = split(text, parts, /[ ()]+/)
      s["median"] = parts[1] + 0
      s["ranged"] = m >= 4
      s["low"] = m >= 4 ? parts[2] + 0 : s["median"]
      s["high"] = m >= 4 ? parts[4] + 0 : s["median"]
      return 1
    }
    function verdict(figure, goal, b, c,   sb, sc, lower, higher) {
      if (b == "" || c == "") return "-"
      if (figure ~ /^in-process:/ && figure !~ /memory/) return "same code both times: noise"
      if (goal == "none") return "compare by eye"
      if (!spread(b, sb) || !spread(c, sc)) return "compare by eye"
      if (sb["ranged"] && sc["ranged"]) {
        lower = sc["median"] < sb["low"] && sb["median"] > sc["high"]
        higher = sc["median"] > sb["high"] && sb["median"] < sc["low"]
      } else {
        lower = sc["median"] < sb["median"] * 0.97
        higher = sc["median"] > sb["median"] * 1.03
      }
      if (figure ~ /^throughput/) return higher ? "better" : lower ? "worse" : "same"
      return lower ? "better" : higher ? "worse" : "same"
    }
    function row(c, who, comparison) {
      return "| " c[1] " | " who " | " c[2] " | " c[3] " | " c[4] " | " c[5] " | " comparison " |"
    }
    BEGIN {
      while ((getline line < base_file) > 0) {
        if (cells(line, c) < 5) continue
        key = c[1] SUBSEP (++seen_base[c[1]])
        base_line[key] = line
        base_order[++base_rows] = key
      }
      print "| Figure | Reader | Measured: median (range, runs) | Floor in the same run | Goal | Result | current vs base |"
      print "|---|---|---|---|---|---|---|"
    }
    cells($0, c) >= 5 {
      key = c[1] SUBSEP (++seen[c[1]])
      if (key in base_line) {
        cells(base_line[key], b)
        print row(b, "base", "")
        print row(c, "current", verdict(c[1], c[4], b[2], c[2]))
        paired[key] = 1
      } else {
        print row(c, "current", "no row of the base")
      }
    }
    END {
      for (i = 1; i <= base_rows; ++i) {
        if (base_order[i] in paired) continue
        cells(base_line[base_order[i]], b)
        print row(b, "base", "no row of the current")
      }
    }' "$2"
}

describe() {
  git -C "$root" log -1 --format='%h (%ad, "%s")' --date=format:%Y-%m-%d "$1"
}
qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2> /dev/null || echo unknown)
{
  echo "# The reader beside an older commit's"
  echo
  echo "Written by \`./dev.sh bench-side\` (scripts/bench_side_by_side.sh) from one run; not edited by hand."
  echo
  echo "- Base: $(describe "$base_commit"), built with dev.sh's flags in a worktree of its own."
  echo "- Current: $(describe "$current_commit")$dirty; its build's bench binaries measure both readers."
  echo "- Run: $(date -u -d "@$started" '+%Y-%m-%d %H:%M') to $(date -u -d "@$ended" '+%H:%M') UTC," \
    "$(((ended - started) / 60)) min $(((ended - started) % 60)) s; figures: ${figures[*]}."
  echo "- Machine: $(nproc) cores, $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r), Qt $qt."
  echo "- Load average (1, 5, 15 min): $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end."
  echo
  echo "How to read it:"
  echo
  echo "- The rows are those of docs/performance.md (scripts/bench.sh), measured by the same binaries: once"
  echo "  with the base's q7reader (Q7_BENCH_READER), once with the current's, taking turns which goes first."
  echo "  Each run measures its floors again."
  echo "- \"current vs base\" compares a row's ratio to its floor where it has one, its first figure otherwise:"
  echo "  **better** or **worse** where each reader's median lies outside the other's range (without ranges,"
  echo "  medians more than 3 % apart), **same** otherwise. Throughput is better higher, times, CPU, memory"
  echo "  and wake-ups lower. A row shown for what it tells (no goal) is left to the eye."
  echo "- The in-process start-up and connect rows measure the form built into bench/figures, the current"
  echo "  code both times: their difference is the run's noise. Its memory row starts each reader."
  for figure in "${figures[@]}"; do
    echo
    echo "## $figure"
    echo
    echo "Base's run $(cat "$work/$figure.base.seconds") s, current's $(cat "$work/$figure.current.seconds") s."
    echo
    side_by_side "$work/$figure.base" "$work/$figure.current"
  done
} > "$page.new"
mv "$page.new" "$page"
echo
echo "Wrote $page ($(((ended - started) / 60)) min $(((ended - started) % 60)) s)."

# Sourced: the Windows build's own Wine prefix, ready on the X display this
# runs on. Usage: . scripts/wine_prefix.sh BUILD_DIR   (sets WINEPREFIX)
#
# Without Wine's mount manager no COM port is mapped to a device of this
# machine (it would take /dev/ttyS0-3 as COM1-4): nothing ever writes to a
# real line, and only the prefix's own links are ports.
wine_build_dir=$(cd "$1" && pwd)
export WINEPREFIX=$wine_build_dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;mountmgr.sys=d"
mkdir -p "$WINEPREFIX"
# One server for everything run here; it and Wine's desktop process start
# on this display: started without one, they never show a window later.
wineserver -p > /dev/null 2>&1 || true
trap 'timeout 30 wineserver -k > /dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # A new prefix takes a few seconds and about 700 MB, once.
  timeout 300 wineboot -i > "$wine_build_dir/wineboot.log" 2>&1
  # Wine draws the windows' frames itself: no window manager is needed.
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n' > "$wine_build_dir/x11.reg"
  timeout 120 wine regedit /S "$wine_build_dir/x11.reg" > /dev/null 2>&1
fi
# Started once before anything else: Wine's background processes would
# otherwise inherit the first caller's pipes and hold it up.
timeout 120 wine cmd /c exit < /dev/null > /dev/null 2>&1 || true

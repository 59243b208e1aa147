#!/usr/bin/env bash
# Builds, then photographs every window of the server and the client (both
# builds) and the installer's pages and boxes under Xvfb, into
# build/screenshots/<mode>/:
#   plain       bare X, no window manager
#   openbox     with a window manager (openbox), frames included
#   plain-x2    bare X at QT_SCALE_FACTOR=2
#   openbox-x2  openbox at QT_SCALE_FACTOR=2
# The doubled modes get a screen twice as large, so the windows have the
# same room as at the plain scale. MODES="openbox" (say) takes only those;
# SKIP_BUILD=1 photographs what is built.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${SKIP_BUILD:-}" = 1 ] || bash scripts/build.sh
out="$PWD/build/screenshots"
mkdir -p "$out"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"

# Runs a command under its own X server, with openbox when $1 is "openbox".
under_x() {
  local wm="$1" screen="$2"; shift 2
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${screen}x24" bash -c '
    wm="$1"; shift
    if [ "$wm" = openbox ]; then
      export BRAMBIX_SNAP_WM=1
      openbox --sm-disable >/dev/null 2>&1 &
      wmpid=$!
      # Wait until the window manager has taken the screen (at most 10 s).
      for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
    fi
    rc=0
    "$@" || rc=$?
    [ -n "${wmpid:-}" ] && kill "$wmpid" 2>/dev/null
    exit $rc' _ "$wm" "$@"
}

failed=0
for mode in ${MODES:-plain openbox plain-x2 openbox-x2}; do
  dir="$out/$mode"
  mkdir -p "$dir"
  wm="${mode%-x2}"
  screen=1024x768
  scale=1
  if [ "$mode" != "$wm" ]; then screen=2048x1536; scale=2; fi
  for tool in screenshots-eng screenshots-client-eng screenshots-ger screenshots-client-ger screenshots-installer; do
    QT_SCALE_FACTOR=$scale under_x "$wm" "$screen" "build/tools/$tool" "$dir" || { echo "$mode: $tool failed"; failed=1; }
  done
done
echo "Pictures in $out"
exit $failed

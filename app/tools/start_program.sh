#!/usr/bin/env bash
# Starts the built program (its path is the one argument) as ./run does once it has built it. With a display that
# opens it shows real windows. Without one, with one that DISPLAY names but that cannot be opened (as over ssh
# without forwarding), or with TV_PRESENTATION=offscreen, it runs offscreen: each dialog it shows is written as a
# PNG picture (with its texts beside it) to a folder that is printed, and closed after its first paint.
set -euo pipefail
program=$1
presentation=${TV_PRESENTATION:-}

# Lists the pictures the program wrote, when it was asked for them.
list_pictures() {
  [ -n "${TV_SNAPSHOT_DIR:-}" ] || return 0
  for picture in "$TV_SNAPSHOT_DIR"/*.png; do
    [ -e "$picture" ] && echo "  $picture"
  done
  return 0
}

# Whether the display DISPLAY names can be opened, asked through Xlib as the program itself opens it.
display_opens() {
  python3 -c '
import ctypes, ctypes.util, sys
x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if display:
    x11.XCloseDisplay(display)
sys.exit(0 if display else 1)' 2>/dev/null
}

status=0
stale=
if [ -z "$presentation" ] && [ -n "${DISPLAY:-}" ] && ! display_opens; then
  stale=$DISPLAY
fi
if [ "$presentation" = x11 ] || { [ -z "$presentation" ] && [ -n "${DISPLAY:-}" ] && [ -z "$stale" ]; }; then
  # Real windows; the program itself says when the display cannot be opened.
  [ -n "${TV_SNAPSHOT_DIR:-}" ] && echo "Pictures of its dialogs go to $TV_SNAPSHOT_DIR"
  "$program" || status=$?
  list_pictures
  exit "$status"
fi

export TV_PRESENTATION=${presentation:-offscreen}
export TV_CLOSE_AFTER_PAINT=1
if [ -z "${TV_SNAPSHOT_DIR:-}" ]; then
  TV_SNAPSHOT_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-dialogs.XXXXXX")
fi
export TV_SNAPSHOT_DIR
if [ "$presentation" = offscreen ]; then
  echo "Offscreen, as TV_PRESENTATION asks. Pictures of its dialogs go to $TV_SNAPSHOT_DIR"
elif [ -n "$stale" ]; then
  echo "The display $stale cannot be opened: the program runs offscreen. Pictures of its dialogs go to $TV_SNAPSHOT_DIR"
else
  echo "No display: the program runs offscreen. Pictures of its dialogs go to $TV_SNAPSHOT_DIR"
fi
"$program" || status=$?
list_pictures
exit "$status"

#!/bin/sh
# Runs a Qt test program on a real X server (Xvfb) with Qt's xcb platform and the system's
# fonts; skipped (exit 77) with a message where xvfb-run or Qt's xcb platform plugin is missing.
#   under_xvfb.sh XCB_PLUGIN PROGRAM [ARGS...]
plugin=$1
shift
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "skipped: xvfb-run is not installed (Debian package xvfb)"
  exit 77
fi
if ! command -v xauth >/dev/null 2>&1; then
  echo "skipped: xauth is not installed (Debian package xauth), xvfb-run needs it"
  exit 77
fi
if [ ! -f "$plugin" ]; then
  echo "skipped: Qt's xcb platform plugin is missing ($plugin)"
  exit 77
fi
# Under the leak checker: the system's D-Bus library keeps an allocation for good.
LSAN_OPTIONS="suppressions=$(dirname "$0")/xcb_system_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"

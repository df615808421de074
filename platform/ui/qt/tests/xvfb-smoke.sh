#!/bin/sh
# The display's smoke test under a real X server: Xvfb through xvfb-run.
# Exits 77 (skipped) when Xvfb is not installed.
test_program=$1
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run not installed: skipped"; exit 77; }
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb not installed: skipped"; exit 77; }
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
  env QT_QPA_PLATFORM=xcb "$test_program" --gtest_filter='QtDisplay.Smoke*'

#!/bin/sh
# Runs a test program that opens windows under a virtual X server of its own:
# xvfb-run picks a free display number, so parallel tests do not meet. Only
# listing the tests needs no display.
for arg in "$@"; do
  case "$arg" in
    --gtest_list_tests) exec "$@" ;;
  esac
done
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"

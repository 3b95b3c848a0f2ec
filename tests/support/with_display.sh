#!/bin/sh
# Runs a test program on a virtual X display of its own (Xvfb, 1280x1024,
# 24-bit colour), so that desktop tests open real windows with a GL context.
# xvfb-run -a takes the first display number without a lock file, and two
# runs starting at the same moment can take the same one; a start that failed
# before the program ran is tried again from another number.
marker="${TMPDIR:-/tmp}/with-display-$$"
attempt=0
while [ $attempt -lt 6 ]; do
  rm -f "$marker"
  first=$(( 200 + ($$ * 7 + attempt * 131) % 3000 ))
  xvfb-run -a -n "$first" -s "-screen 0 1280x1024x24 -noreset" \
    sh -c ': > "$0"; exec "$@"' "$marker" "$@"
  status=$?
  if [ -e "$marker" ]; then
    rm -f "$marker"
    exit $status
  fi
  attempt=$((attempt + 1))
done
echo "with_display: no virtual X display could be started" >&2
exit 1

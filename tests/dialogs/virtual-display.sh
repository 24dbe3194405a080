#!/bin/sh
# Starts a virtual X display (Xvfb) on a display number no one uses and prints
# "<display> <pid>" once it takes connections, e.g. ":3 12345". The caller ends it with
# kill <pid>.
set -eu
ready=$(mktemp)
trap 'rm -f "$ready"' EXIT
# -displayfd: Xvfb picks a free number and writes it when it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$ready" </dev/null >/dev/null 2>&1 &
pid=$!
tries=0
until [ -s "$ready" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 200 ] || ! kill -0 $pid 2>/dev/null; then
    echo "virtual-display.sh: Xvfb did not start" >&2
    kill $pid 2>/dev/null || true
    exit 1
  fi
  sleep 0.05
done
echo ":$(head -n 1 "$ready") $pid"

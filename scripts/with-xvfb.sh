#!/usr/bin/env bash
# Runs a command with an X server of its own (Xvfb), so that window tests
# need no desktop and may run side by side: Xvfb picks a free display
# number itself (-displayfd), which `xvfb-run -a` cannot do without racing
# other runs. Listing a test program's tests needs no display.
set -euo pipefail

for arg in "$@"; do
  if [[ "$arg" == --gtest_list_tests ]]; then exec "$@"; fi
done

if ! command -v Xvfb >/dev/null; then
  echo "with-xvfb: Xvfb is needed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zs-xvfb.XXXXXX")"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 1 500); do
  [[ -s "$work/display" ]] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "with-xvfb: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.01
done
if [[ ! -s "$work/display" ]]; then
  echo "with-xvfb: Xvfb named no display" >&2
  exit 1
fi

export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY
# No accessibility bus runs here; without this GTK waits for one and warns.
export NO_AT_BRIDGE=1
"$@"

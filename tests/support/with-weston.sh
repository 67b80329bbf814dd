#!/usr/bin/env bash
# Runs a command on a private headless Wayland compositor (weston's headless backend, drawn in
# software so that screenshots hold real pixels) of 1600 x 1000, and ends the compositor after
# it. Called by with-desktop.sh, inside the private session bus and folders it makes; no X server
# exists under it, so GTK can only take the Wayland display.
#
#   tests/support/with-weston.sh <command> [arguments]
set -euo pipefail

if [[ $# -lt 1 ]]; then
    echo "usage: $0 <command> [arguments]" >&2
    exit 2
fi
[[ -n ${XDG_RUNTIME_DIR:-} ]] || { echo "with-weston.sh: XDG_RUNTIME_DIR is not set" >&2; exit 2; }

socket=corvane-wayland
log=${CORVANE_DESKTOP_ROOT:-$XDG_RUNTIME_DIR}/weston.log
# --debug lets weston-screenshooter read the screen; --idle-time=0 keeps the screen from locking.
weston --backend=headless-backend.so --use-pixman --width=1600 --height=1000 --shell=desktop-shell.so \
    --no-config --idle-time=0 --debug --socket="$socket" --log="$log" &
weston_pid=$!
trap 'kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null || true' EXIT

for _ in $(seq 100); do
    [[ -S $XDG_RUNTIME_DIR/$socket ]] && break
    kill -0 "$weston_pid" 2>/dev/null || { echo "with-weston.sh: weston did not start:" >&2; cat "$log" >&2; exit 1; }
    sleep 0.1
done
[[ -S $XDG_RUNTIME_DIR/$socket ]] || { echo "with-weston.sh: weston's socket did not appear" >&2; exit 1; }

# A full path: each test profile has an XDG_RUNTIME_DIR of its own.
export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$socket
export GDK_BACKEND=wayland
unset DISPLAY
"$@"

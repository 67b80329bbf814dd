#!/usr/bin/env bash
# Runs a command on a private desktop: its own session bus and display server, with HOME and the
# XDG folders in a temporary folder that is removed afterwards (its path is in
# CORVANE_DESKTOP_ROOT, for the command's own scratch files). For the GTK backend's tests and the
# end-to-end tests. The display is an X server (Xvfb) unless CORVANE_E2E_DISPLAY=wayland asks for
# a headless Wayland compositor (with-weston.sh).
#
#   tests/support/with-desktop.sh <command> [arguments]
set -euo pipefail

if [[ $# -lt 1 ]]; then
    echo "usage: $0 <command> [arguments]" >&2
    exit 2
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/corvane-desktop.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME=$root/home
export XDG_CONFIG_HOME=$root/config
export XDG_DATA_HOME=$root/data
export XDG_CACHE_HOME=$root/cache
export XDG_RUNTIME_DIR=$root/runtime
export CORVANE_DESKTOP_ROOT=$root
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XAUTHORITY
# No accessibility bus on the private session bus; GTK would wait for it otherwise.
export NO_AT_BRIDGE=1

case ${CORVANE_E2E_DISPLAY:-x11} in
x11) dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$@" ;;
wayland) dbus-run-session -- "$(dirname "${BASH_SOURCE[0]}")/with-weston.sh" "$@" ;;
*)
    echo "$0: CORVANE_E2E_DISPLAY is x11 or wayland, not '$CORVANE_E2E_DISPLAY'" >&2
    exit 2
    ;;
esac

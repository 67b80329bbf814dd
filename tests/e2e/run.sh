#!/usr/bin/env bash
# Runs one end-to-end test file against the real program: under a private session bus and a private
# X server of 1600 x 1000, with HOME and the XDG folders in a temporary folder that is removed
# afterwards, so a run touches nothing of the user's and two runs never share a bus or a display.
#
#   tests/e2e/run.sh tests/e2e/desktop.test.mjs [node --test options]
#
# CTest passes CORVANE_BIN (the program) and CORVANE_E2E_PROBE (tests/support/e2e_probe.c, built);
# run by hand, they default to the dev build. Screenshots and logs are kept in CORVANE_E2E_ARTIFACTS
# when it is set (CTest sets it), else they stay in the profiles and are removed with the rest.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)

if [[ $# -lt 1 ]]; then
    echo "usage: $0 <test file> [node --test options]" >&2
    exit 2
fi
file=$(realpath "$1")
shift

if [[ ! -d $here/node_modules/selenium-webdriver ]]; then
    echo "run.sh: the WebDriver client is missing; run tools/install-deps (npm ci in tests/e2e)" >&2
    exit 1
fi
export CORVANE_BIN=${CORVANE_BIN:-$top/build/dev/host/corvane}
export CORVANE_E2E_PROBE=${CORVANE_E2E_PROBE:-$top/build/dev/tests/e2e/corvane-e2e-probe}
for tool in "$CORVANE_E2E_PROBE"; do
    [[ -x $tool ]] || { echo "run.sh: $tool is not built" >&2; exit 1; }
done

[[ -z ${CORVANE_E2E_ARTIFACTS:-} ]] || mkdir -p "$CORVANE_E2E_ARTIFACTS"

# The private desktop removes its folder, profiles and logs included, when the run ends.
exec "$top/tests/support/with-desktop.sh" node --test --test-reporter=spec "$@" "$file"

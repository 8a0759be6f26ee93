#!/usr/bin/env bash
# Stress run of the whole program under CPU load (see tests/e2e/stress.py):
#   bash scripts/stress.sh [--runs N] [--full-every K]     (default: 300 runs)
# Prints "N passed, M failed". With KIVO_BUILD_DIR set it uses that build as
# it is (ctest does so); otherwise it installs what is missing and builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${KIVO_BUILD_DIR:-}" ]; then
  build=${BUILD_DIR:-$root/build}
  "$root/scripts/install-deps.sh"
  BUILD_DIR=$build "$root/scripts/build.sh" >/dev/null
  export KIVO_BUILD_DIR=$build
fi
export LC_ALL=C.UTF-8 PYTHONDONTWRITEBYTECODE=1
cd "$root/tests/e2e"
exec /usr/bin/python3 stress.py "$@"

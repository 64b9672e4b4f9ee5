#!/usr/bin/env bash
# Usage: shell/run.sh BUILD_DIR — prints "NAME: ratio=R target<=T" lines.
set -euo pipefail
BUILD=${1:?build folder}
if [ -f "$BUILD/CMakeCache.txt" ]; then
  cmake --build "$BUILD" --target bench_shell >/dev/null 2>&1 || cmake --build "$BUILD" --target bench_shell
fi
exec "$BUILD/bin/bench_shell"

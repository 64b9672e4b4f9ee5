#!/usr/bin/env bash
# Usage: link/run.sh BUILD_DIR — prints "NAME: ratio=R target<=T" lines (needs root and vde2).
set -euo pipefail
BUILD=${1:?build folder}
if [ -f "$BUILD/CMakeCache.txt" ]; then
  cmake --build "$BUILD" --target bench_link >/dev/null 2>&1 || cmake --build "$BUILD" --target bench_link
fi
exec "$BUILD/bin/bench_link"

#!/usr/bin/env bash
# Usage: packet/run.sh BUILD_DIR — prints "NAME: ratio=R target<=T" lines.
set -euo pipefail
BUILD=${1:?build folder}
if [ -f "$BUILD/CMakeCache.txt" ]; then
  cmake --build "$BUILD" --target bench_packet >/dev/null 2>&1 || cmake --build "$BUILD" --target bench_packet
fi
exec "$BUILD/bin/bench_packet"

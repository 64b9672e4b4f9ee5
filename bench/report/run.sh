#!/usr/bin/env bash
# Usage: report/run.sh BUILD_DIR — prints "NAME: ratio=R target<=T" lines: the preview, then the export.
set -euo pipefail
BUILD=${1:?build folder}
if [ -f "$BUILD/CMakeCache.txt" ]; then
  cmake --build "$BUILD" --target bench_report bench_export >/dev/null 2>&1 ||
    cmake --build "$BUILD" --target bench_report bench_export
fi
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$BUILD/bin/bench_report"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} exec "$BUILD/bin/bench_export"

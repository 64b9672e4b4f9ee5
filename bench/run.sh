#!/usr/bin/env bash
# Runs every benchmark group; each prints "NAME: ratio=R target<=T" lines.
set -euo pipefail
BUILD=${1:?build folder}
shift || true
cd "$(dirname "$0")"
for part in packet server report shell call link; do
  if [ -x "$part/run.sh" ]; then "$part/run.sh" "$BUILD" "$@"; fi
done

#!/usr/bin/env bash
# Usage: tests/fuzz/run.sh BUILD_DIR [SECONDS] — builds the fuzz targets with clang (libFuzzer, ASan,
# UBSan) and runs each for SECONDS (ORE_FUZZ_SECONDS, 10 by default) from the committed seeds in
# corpus/. What the fuzzer finds on the way stays in BUILD_DIR/fuzz-corpus; a crash stops the run and
# leaves its input as BUILD_DIR/fuzz-NAME-crash-*.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:?pasta de build}
EACH=${2:-${ORE_FUZZ_SECONDS:-10}}
TARGETS=(request rpc wire packet filter layout)

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORE_FUZZ=ON -DORE_SANITIZE=ON -DORE_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)" --target "${TARGETS[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
failed=()
for t in "${TARGETS[@]}"; do
  work="$BUILD/fuzz-corpus/$t"
  mkdir -p "$work"
  log="$BUILD/fuzz-$t.log"
  if "$BUILD/bin/fuzz_$t" -max_total_time="$EACH" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
      -artifact_prefix="$BUILD/fuzz-$t-" "$work" "$ROOT/tests/fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(grep -o 'Done [0-9]* runs' "$log" | tail -1 | grep -o '[0-9]*' || echo '?')
    echo "fuzz_$t: $runs execuções em ${EACH}s, sem falhas"
  else
    grep -E 'runtime error|ERROR: |SUMMARY|^    #[0-5] ' "$log" | head -n 12 || true
    echo "fuzz_$t: FALHOU; a entrada ficou em $(ls "$BUILD"/fuzz-"$t"-* 2>/dev/null | head -n 1) e o relato em $log"
    failed+=("$t")
  fi
done
((${#failed[@]} == 0))

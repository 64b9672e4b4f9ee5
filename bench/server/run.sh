#!/usr/bin/env bash
# Usage: server/run.sh BUILD_DIR — prints "NAME: ratio=R target<=T" lines.
set -euo pipefail
BUILD=${1:?build folder}
HERE=$(cd "$(dirname "$0")" && pwd)
if [ -f "$BUILD/CMakeCache.txt" ]; then
  cmake --build "$BUILD" --target bench_server bench_engines bench_scaleout bench_cost bench_admission >/dev/null 2>&1 ||
    cmake --build "$BUILD" --target bench_server bench_engines bench_scaleout bench_cost bench_admission
fi
"$BUILD/bin/bench_server"
"$BUILD/bin/bench_cost"
"$BUILD/bin/bench_admission"
# The engine and scale-out benches want a PostgreSQL cluster: a throw-away one, as the tests start it.
pg=/tmp/ore-bench-pg-$$
trap 'bash "$HERE/../../tests/support/server/pg_cluster.sh" stop "$pg" >/dev/null 2>&1 || true; rm -rf "$pg"' EXIT
if bash "$HERE/../../tests/support/server/pg_cluster.sh" start "$pg" >/dev/null && [ -S "$pg/.s.PGSQL.5432" ]; then
  ORE_TEST_PG_URL="postgresql://postgres@/postgres?host=$pg" "$BUILD/bin/bench_engines"
  ORE_TEST_PG_URL="postgresql://postgres@/postgres?host=$pg" "$BUILD/bin/bench_scaleout"
else
  "$BUILD/bin/bench_engines"
  echo "scaleout: PostgreSQL indisponível; ignorado"
fi

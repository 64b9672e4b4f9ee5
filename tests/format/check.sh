#!/usr/bin/env bash
# The sources keep the project's layout (.clang-format at the root): lists every file clang-format
# would change, with the first lines it would change in each.
set -euo pipefail
cd "${1:?source folder}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
# One run over every file; each place it would change is "FILE:LINE:COL: warning: ...".
mapfile -t bad < <(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: .*/\1/p' | sort -u)
if ((${#bad[@]})); then
  echo "fora do formato do projeto (clang-format -i ARQUIVO corrige):"
  for f in "${bad[@]}"; do
    echo "  $f"
    diff <(cat "$f") <(clang-format "$f") | head -8 | sed 's/^/      /' || true
  done
  exit 1
fi
echo "${#files[@]} arquivos no formato do projeto"

#!/usr/bin/env bash
# Formats the repository's C++ sources with clang-format and the root .clang-format.
#   bash scripts/format.sh            formats every tracked C++ file in place (in a tree that
#                                     is not a git checkout, every one outside build*/)
#   bash scripts/format.sh FILE...    formats only those files
#   bash scripts/format.sh --check    changes nothing; lists the files that are not formatted
#                                     and fails when there is one (CI runs this)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# The formatting differs between clang-format versions: the one of the package list (14).
clang_format=${CLANG_FORMAT:-$(command -v clang-format-14 || echo clang-format)}
command -v "$clang_format" > /dev/null || { echo "format.sh: $clang_format is not installed" >&2; exit 2; }

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if [ $# -gt 0 ]; then
  files=("$@")
elif [ "$(git rev-parse --show-toplevel 2> /dev/null)" = "$(pwd -P)" ]; then
  mapfile -t files < <(git ls-files -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp')
else
  # A tree that is not a git checkout (one made by `git archive`): every C++ file but those
  # of the build folders, which .gitignore keeps out of a checkout.
  mapfile -t files < <(find . -path './build*' -prune -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' \
    -o -name '*.cc' -o -name '*.cpp' \) -print | sed 's|^\./||' | LC_ALL=C sort)
fi
[ ${#files[@]} -gt 0 ] || exit 0

if [ $check -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$clang_format" -i
  exit 0
fi
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" | CLANG_FORMAT=$clang_format xargs -0 -n 20 -P "$(nproc)" \
  sh -c 'for f; do "$CLANG_FORMAT" --dry-run --Werror "$f" > /dev/null 2>&1 || echo "$f"; done' sh | sort)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "Not formatted (run: bash scripts/format.sh FILE...):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "format.sh: ${#files[@]} files formatted"

#!/usr/bin/env bash
# Makes a copy of a source tree as a tree made by `git archive` and unpacked under umask 002
# (or a checkout made under that umask) has it: every folder 0775, every file 0664, or 0775
# when it is executable. The packages are built from such a tree, so that what they hold has
# its own modes whatever the modes of the tree they were built from.
# In a git checkout the copy holds the files git would archive from the working tree as it
# is: the tracked ones, changes that are not committed included, and the new ones that git
# does not ignore. A tree that is not a git checkout is copied whole but for its build
# folders (build*/ at its top, as .gitignore has them). The files keep their times, so that a
# build from the copy made anew rebuilds only what changed.
# Usage: archive-tree.sh <source tree> <copy>
set -euo pipefail
source_tree=$(cd "$1" && pwd -P)
# The copy is made anew: it is neither the source tree nor a folder that holds it, and in the
# source tree only a build folder.
copy=$(realpath -m "$2")
case $source_tree/ in
  "$copy"/*) echo "archive-tree.sh: the copy $copy would hold the source tree" >&2; exit 1 ;;
esac
case $copy/ in
  "$source_tree"/build*/) ;;
  "$source_tree"/*) echo "archive-tree.sh: the copy $copy is in the source tree, not in a build folder" >&2; exit 1 ;;
esac
rm -rf "$copy"
mkdir -p "$copy"

if [ "$(git -C "$source_tree" rev-parse --show-toplevel 2> /dev/null)" = "$source_tree" ]; then
  # The listed files that are there (a tracked file deleted but not yet committed is not).
  git -C "$source_tree" ls-files -z --cached --others --exclude-standard |
    (cd "$source_tree" && while IFS= read -r -d '' file; do
      if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
    done) |
    tar -C "$source_tree" --format=posix --null --no-recursion -T - -cf - | tar -C "$copy" -xf -
else
  tar -C "$source_tree" --format=posix --exclude="./build*" -cf - . | tar -C "$copy" -xf -
fi
# tar run by root keeps the modes it reads, and any other user's tar applies its umask: the
# modes are set here, the same for every user.
find "$copy" -type d -exec chmod 0775 {} +
find "$copy" -type f -perm /111 -exec chmod 0775 {} +
find "$copy" -type f ! -perm /111 -exec chmod 0664 {} +

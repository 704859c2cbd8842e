#!/bin/sh
# Builds the photo engine of an earlier commit of this tree, from the tree's history, for the benches
# that put a whole save beside today's engine:
#   earlier_engine.sh <source tree> <commit> <folder> <jobs>
# puts the commit's files in <folder>/src (git archive: the worktree is left alone) and builds its
# lumara-cli in <folder>/build with the flags CI builds with (the test seams in, as today's bench
# engine has them; only that program is built). A tree without that history builds nothing and says so:
# the benches that need the engine then say it is missing.
set -eu
tree=$1 commit=$2 folder=$3 jobs=$4
engine="$folder/build/bin/lumara-cli"
if [ -x "$engine" ] && [ "$(cat "$folder/commit" 2>/dev/null)" = "$commit" ]; then exit 0; fi
if ! git -C "$tree" cat-file -e "$commit^{commit}" 2>/dev/null; then
  echo "earlier_engine.sh: $tree has no commit $commit; the earlier engine is not built" >&2
  exit 0
fi
rm -rf "$folder"
mkdir -p "$folder/src"
git -C "$tree" archive "$commit" | tar -x -C "$folder/src"
cmake -S "$folder/src" -B "$folder/build" -G Ninja -DPELMORA_WERROR=ON -DPELMORA_TEST_SEAMS=ON > "$folder/configure.log"
cmake --build "$folder/build" -j "$jobs" --target lumara_cli
echo "$commit" > "$folder/commit"

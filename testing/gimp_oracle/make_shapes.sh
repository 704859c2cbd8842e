#!/bin/sh
# Makes the shape-stroke oracle again: ag-psd writes small shape layers with a vector stroke into
# shapes/ (by ../psd_fixtures/shapes.js), and Krita, which draws a shape layer from its stored
# pixels, flattens each into shapes/expected/<case>.png. Needs node with ag-psd installed
# (scripts/deps), and Krita and xvfb-run (the Debian packages krita and xvfb); the tests only read
# the committed files.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
node "$here/../psd_fixtures/shapes.js" "$here/shapes"
mkdir -p "$here/shapes/expected"
# The file without stored pixels gets no picture: Krita has nothing of it to draw.
ls "$here"/shapes/*.psd | grep -v -e /dashed-bare.psd | xargs -P 4 -I '{}' sh -c \
  'xvfb-run -a krita "$1" --export --export-filename "$2/shapes/expected/$(basename "$1" .psd).png" >/dev/null 2>&1' \
  sh '{}' "$here"

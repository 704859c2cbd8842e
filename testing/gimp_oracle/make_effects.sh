#!/bin/sh
# Makes the layer-effects oracle again: ag-psd writes the small layered files into effects/ (by
# ../psd_fixtures/effects.js), and Krita, which draws layer styles from such files, flattens each
# into effects/expected/<case>.png. Needs node with ag-psd installed (scripts/deps), and Krita and
# xvfb-run (the Debian packages krita and xvfb); the tests only read the committed files.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
node "$here/../psd_fixtures/effects.js" "$here/effects"
mkdir -p "$here/effects/expected"
# Four at a time; the files Krita does not draw as the effect means (see effects.js) get no picture.
ls "$here"/effects/*.psd | grep -v -e /drop-shadow-global.psd -e /drop-shadow-twice.psd -e /bevel-global.psd \
  -e /bevel-pillow.psd -e /pattern-overlay.psd -e /group-pass-through.psd \
  -e /outer-glow-contour.psd -e /bevel-contour.psd | xargs -P 4 -I '{}' sh -c \
  'xvfb-run -a krita "$1" --export --export-filename "$2/effects/expected/$(basename "$1" .psd).png" >/dev/null 2>&1' \
  sh '{}' "$here"

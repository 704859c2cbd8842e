#!/bin/sh
# Makes writers/ again: small layered files that GIMP and Krita build and write themselves, each
# beside the writer's own flattened picture (<case>.png). GIMP builds its cases from the pictures
# of writers_inputs.py (writers.scm); Krita builds its own through its scripting interface
# (krita_writers.py) and saves two of GIMP's files again, as it writes masks, and two of the
# layer-effects files of effects/, as it writes layer styles. Needs GIMP 2.10,
# Krita 5, python3-pyqt5 and xvfb-run (the Debian packages gimp, krita, python3-pyqt5, xvfb); the
# tests only read the committed files.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/writers"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
python3 "$here/writers_inputs.py" "$tmp/in"
gimp-console-2.10 -i -d -f \
  -b "(begin (load \"$here/oracle.scm\") (load \"$here/writers.scm\") (writers-all \"$tmp/in\" \"$out\"))" \
  -b '(gimp-quit 0)'
for c in layers 16bit float grey grey16 lab cmyk groups modes-1 modes-2; do
  PYTHONPATH="$here" xvfb-run -a kritarunner -s krita_writers -f main "$out" "krita-$c" >/dev/null 2>&1
done
for c in masks groups; do
  xvfb-run -a krita "$out/gimp-$c.psd" --export --export-filename "$out/krita-resaved-$c.psd" >/dev/null 2>&1
  xvfb-run -a krita "$out/krita-resaved-$c.psd" --export --export-filename "$out/krita-resaved-$c.png" >/dev/null 2>&1
done
# layer effects as Krita writes them
for c in drop-shadow stroke-gradient; do
  xvfb-run -a krita "$here/effects/$c.psd" --export --export-filename "$out/krita-fx-$c.psd" >/dev/null 2>&1
  xvfb-run -a krita "$out/krita-fx-$c.psd" --export --export-filename "$out/krita-fx-$c.png" >/dev/null 2>&1
done
rm -f "$out"/*~

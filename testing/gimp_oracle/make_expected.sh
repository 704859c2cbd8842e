#!/bin/sh
# Makes the oracle's pictures again: the inputs from make_inputs.py, then GIMP's flattened cases into
# expected/. Needs GIMP 2.10 (the Debian package gimp); the tests only read the committed files.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/make_inputs.py" "$here/inputs"
mkdir -p "$here/expected"
gimp-console-2.10 -i -d -f \
  -b "(begin (load \"$here/oracle.scm\") (oracle-all \"$here/inputs\" \"$here/expected\"))" \
  -b '(gimp-quit 0)'

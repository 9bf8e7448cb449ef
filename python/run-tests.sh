#!/usr/bin/env bash
# run-tests.sh WORK LIBRARY VPRINTER: installs the package as a host does, offline, into a
# fresh virtual environment under WORK (Debian's setuptools and pytest come from the system's
# site packages) and runs its tests there against LIBRARY and the virtual printer VPRINTER.
set -eu
work=$1 library=$2 vprinter=$3
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
# A copy, so that the build leaves nothing in the source tree.
cp -r "$here" "$work/source"
rm -rf "$work/source/tests"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation "$work/source"
installed=$(cd "$work" && "$work/venv/bin/python" -c 'import kestrane; print(kestrane.__file__)')
case "$installed" in
    "$work/venv/"*) ;;
    *) echo "kestrane imported from $installed, not from the environment" >&2; exit 1 ;;
esac
cd "$work"
KESTRANE_LIBRARY=$library KESTRANE_VPRINTER=$vprinter \
    "$work/venv/bin/python" -m pytest -q -p no:cacheprovider --rootdir "$here/tests" "$here/tests"

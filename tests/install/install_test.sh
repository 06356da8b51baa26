#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# cmake --install puts the programs, the manual pages (compressed, naming the
# documentation folder under the prefix), the bash completion and the
# documentation where a Linux system looks for them; with the Python module,
# its package where the interpreter finds it, and it converts a picture.
# Usage: install_test.sh BUILD_FOLDER WITH_GUI(ON|OFF) [PYTHON]
set -uo pipefail
build=$1
gui=$2
python=${3:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
expected=(
  bin/tinctora
  share/man/man1/tinctora.1.gz
  share/bash-completion/completions/tinctora
  share/doc/tinctora/README.md
  share/doc/tinctora/copyright
  share/doc/tinctora/changelog.gz
)
[[ $gui == ON ]] && expected+=(
  bin/tinctora-gui
  share/man/man1/tinctora-gui.1.gz
  share/applications/tinctora-gui.desktop
  share/icons/hicolor/scalable/apps/tinctora-gui.svg
)
for file in "${expected[@]}"; do
  [[ -f $prefix/$file ]] || fail "not installed: $file"
done
zcat "$prefix/share/man/man1/tinctora.1.gz" | grep -qF "$prefix/share/doc/tinctora/README.md" ||
  fail "tinctora(1) does not name $prefix/share/doc/tinctora/README.md"
"$prefix/bin/tinctora" --version | grep -q '^Version ' || fail "installed tinctora does not run"

if [[ -n $python ]]; then
  # Under a prefix other than /usr: lib/python3.X/dist-packages, where the
  # interpreter looks.
  version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  python_dir=lib/python$version/dist-packages
  for file in __init__.py __init__.pyi py.typed; do
    [[ -f $prefix/$python_dir/tinctora/$file ]] || fail "not installed: $python_dir/tinctora/$file"
  done
  PYTHONPATH=$prefix/$python_dir "$python" -c '
import numpy, tinctora, sys
assert tinctora.__file__.startswith(sys.argv[1]), tinctora.__file__
picture = numpy.zeros((2, 3, 3), numpy.uint8)
assert tinctora.Conversion().apply(picture).shape == (2, 3, 3)
' "$prefix" || fail "the installed Python package does not work"
fi

[[ $failures -eq 0 ]] && echo "installation complete"
exit $((failures > 0))

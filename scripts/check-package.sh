#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes the Debian package from a built tree and checks it as a user gets it:
# its dependencies resolve, and unpacked into a temporary folder its tinctora
# runs, tells the package's version and converts a sample photo; the desktop
# entry, icon, manual pages and bash completion are in it; lintian finds no
# errors (its warnings are printed).
# Usage: bash scripts/check-package.sh [BUILD_FOLDER]   (default: build, or $TINCTORA_BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-${TINCTORA_BUILD_DIR:-build}}")

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb=$build/tinctora_${version}_${arch}.deb
rm -f "$deb"
log=$build/cpack.log
if ! (cd "$build" && cpack -G DEB) >"$log" 2>&1; then
  echo "cpack failed; its output is in $log"
  tail -n 20 "$log"
  exit 1
fi
[[ -f $deb ]] || { echo "FAIL: cpack made no $deb"; exit 1; }
echo "package: $deb"

# Dependencies, found by dpkg-shlibdeps, resolve on this system.
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for library in libjpeg62-turbo libtiff6 libc6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library"
done
apt-get install --simulate --quiet "$deb" >"$build/apt-simulate.log" 2>&1 ||
  fail "apt-get install --simulate: $(tail -n 5 "$build/apt-simulate.log")"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version is not $version"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
root=$work/root

# tinctora -version shows the package's version in its own form (1.4.0 -> 1.40).
shown=$(printf '%s' "$version" | sed -E 's/^([0-9]+\.[0-9]+)\.([0-9])$/\1\2/')
said=$("$root/usr/bin/tinctora" --version)
[[ $said == $'\n'"Version $shown" ]] || fail "tinctora --version says '$said', not 'Version $shown'"

"$build/tools/make_sample_photo" "$work/sample.jpg"
"$root/usr/bin/tinctora" -v0 -e "$work/sample.jpg" || fail "the packaged tinctora could not convert a sample"
[[ -s $work/sample_fixed.jpg ]] || fail "no sample_fixed.jpg"

for file in \
  usr/bin/tinctora usr/bin/tinctora-gui \
  usr/share/applications/tinctora-gui.desktop \
  usr/share/icons/hicolor/scalable/apps/tinctora-gui.svg \
  usr/share/man/man1/tinctora.1.gz usr/share/man/man1/tinctora-gui.1.gz \
  usr/share/bash-completion/completions/tinctora \
  usr/share/doc/tinctora/README.md usr/share/doc/tinctora/copyright usr/share/doc/tinctora/changelog.gz; do
  [[ -f $root/$file ]] || fail "not in the package: /$file"
done
zcat "$root/usr/share/man/man1/tinctora.1.gz" | grep -qF /usr/share/doc/tinctora/README.md ||
  fail "tinctora(1) does not name /usr/share/doc/tinctora/README.md"

# The Python module, where the module was built: in the system interpreter's
# folders, and it converts the sample as the packaged program does.
module=$(find "$root/usr/lib" -path '*/dist-packages/tinctora/_tinctora*.so' 2>/dev/null | head -n 1)
if grep -q '^TINCTORA_PYTHON:BOOL=ON' "$build/CMakeCache.txt"; then
  if [[ -z $module ]]; then
    fail "not in the package: the Python module tinctora"
  else
    echo "python module: ${module#"$root"}"
    PYTHONPATH=$(dirname "$(dirname "$module")") /usr/bin/python3 -c '
import sys, tinctora
assert tinctora.__version__ == sys.argv[1], tinctora.__version__
tinctora.convert_file(sys.argv[2], sys.argv[3])
' "$version" "$work/sample.jpg" "$work/py_fixed.jpg" || fail "the packaged Python module does not work"
    cmp -s "$work/py_fixed.jpg" "$work/sample_fixed.jpg" || fail "the packaged module's output differs from tinctora's"
  fi
fi

lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
echo "lintian:"
sed 's/^/  /' "$work/lintian.txt"
grep -q '^E: ' "$work/lintian.txt" && fail "lintian reports errors"

if [[ $failures -eq 0 ]]; then
  echo "package checked: $(basename "$deb")"
fi
exit $((failures > 0))

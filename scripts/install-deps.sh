#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs every Debian package needed to build and test Tinctora.
# Non-interactive; safe to run again. Needs root (or sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libjpeg62-turbo-dev libtiff-dev zlib1g-dev libspng-dev libpng-dev libsimpleini-dev qt6-base-dev liblcms2-dev
  libvips-tools
  libgtest-dev libgmock-dev
  colord-data icc-profiles-free
  xvfb xauth
  mandoc groff-base lintian parallel
  pybind11-dev python3-dev python3-numpy python3-pytest python3-dask python3-distributed python3-pil
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

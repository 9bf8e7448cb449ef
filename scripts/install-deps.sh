#!/usr/bin/env bash
# Installs what building and testing both targets needs on Debian 12. Does nothing when all
# of it is already there. Needs root (or sudo).
set -eu
packages=(
    build-essential cmake pkg-config git
    googletest libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev llvm lld
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 socat
    xvfb xauth x11-utils imagemagick fonts-wqy-zenhei
    libcairo2-dev libpango1.0-dev libgtk-3-dev
    python3 libglib2.0-dev dpkg-dev
    lintian python3-venv python3-pytest python3-setuptools
)
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

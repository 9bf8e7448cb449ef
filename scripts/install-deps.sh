#!/usr/bin/env bash
# install-deps.sh [GROUP]: installs what a task needs on Debian 12 and does nothing when all of
# it is already there. Needs root (or sudo). Groups:
#   build          (default) building and testing both targets, the demo, packages, fuzzing
#   fresh-machine  what scripts/fresh-machine.sh needs on the machine it runs on
# One package a line, each named once, with the commands it brings where they are not its name.
set -eu
build=(
    build-essential # gcc, g++, make
    cmake           # cmake, ctest, cpack
    pkg-config
    git
    file          # cpack's .deb generator
    xxd           # byte dumps in the package and host checks
    coreutils     # timeout, nproc
    util-linux    # taskset, setsid
    libc-bin      # iconv, getconf
    procps        # pgrep, ps
    googletest libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev llvm lld # clang, lld-link, llvm-symbolizer, fuzzers
    g++-mingw-w64-i686
    wine wine32:i386
    socat
    xvfb xauth x11-utils imagemagick fonts-wqy-zenhei # Xvfb, xwd, convert
    libcairo2-dev libpango1.0-dev libgtk-3-dev
    python3
    libglib2.0-dev
    dpkg-dev # dpkg-deb, dpkg-shlibdeps
)
fresh_machine=(
    debootstrap
    mount # mount, umount
    util-linux # findmnt
    coreutils  # chroot
    git
)
case "${1:-build}" in
    build) packages=("${build[@]}") ;;
    fresh-machine) packages=("${fresh_machine[@]}") ;;
    *) echo "install-deps: unknown group ${1}" >&2; exit 2 ;;
esac
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
if [[ " ${missing[*]}" == *:i386* ]]; then
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq \
    --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    tail -30 "$log" >&2
    echo "install-deps: could not install ${missing[*]} (apt's messages above)" >&2
    exit 1
fi

#!/usr/bin/env bash
# install-deps.sh [GROUP]: installs what a task needs on Debian 12 and does nothing when all of
# it is already there. Needs root (or sudo). Groups:
#   build          (default) building and testing both targets, the demo, packages, fuzzing
#   fresh-machine  what scripts/fresh-machine.sh needs on the machine it runs on
# Each package is named once, with the commands it brings where they are not its name.
set -eu
build=(
    build-essential # gcc, g++, cc, make, readelf, nm
    cmake           # cmake, ctest, cpack
    pkg-config
    git
    file       # cpack's .deb generator reads the libraries' types with it
    dpkg-dev   # dpkg-shlibdeps, for the .deb's dependencies
    coreutils  # timeout, mktemp, nproc (always there: Debian's essential set)
    util-linux # flock, setsid (always there: Debian's essential set)
    googletest libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev llvm lld # clang (fuzzers, the MSVC-style host), llvm-dlltool, lld-link
    clang-format                      # the formatting check
    clang-tidy                        # the naming check (scripts/check-naming.sh)
    jq                                # the naming check's compilation databases
    g++-mingw-w64-i686                # i686-w64-mingw32-g++, -objdump
    g++-mingw-w64-x86-64              # x86_64-w64-mingw32-g++: the 64-bit Windows build
    wine wine32:i386 wine64           # wine, wineboot, wineserver; 32- and 64-bit
    socat                             # COM port pairs for the Windows serial tests
    xvfb xauth x11-utils imagemagick fonts-wqy-zenhei # xvfb-run and import, for the dialog's pictures
    libcairo2-dev libpango1.0-dev libgtk-3-dev libglib2.0-dev
    python3                           # the ctypes example host
    python3-venv python3-pytest python3-setuptools python3-wheel # the Python package: venv, tests, build
    lintian                           # the Debian packages' check
    libfuse3-dev fuse3                # the virtual printer's USB mode (fusermount3 for a user's mount)
)
fresh_machine=(
    debootstrap
    mount # mount, umount; chroot and findmnt come with coreutils and util-linux above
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

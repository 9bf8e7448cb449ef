# shellcheck shell=bash disable=SC2034,SC2154
# The release packages, for scripts/release.sh, which makes them, and scripts/check-package.sh,
# which checks them: sourced with root set to the checkout. One place for where they are built
# and collected, the version they carry and the Debian packages' names.

# Where release.sh collects the packages of every target.
release_out=$root/build/release
# The clean release build of one target (linux, win32, win64).
release_dir() { echo "$root/build/release-$1"; }
# The version in the packages' names: the project's own.
kestrane_version() { sed -n 's/^project(Kestrane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt"; }
# The Debian packages, each after those it depends on (install in this order, purge in the
# reverse one).
debian_packages=(libkestrane0 libkestrane-dev kestrane-tools)
# The .deb file of one of them.
deb_file() { echo "$release_out/${1}_$(kestrane_version)_amd64.deb"; }

#!/usr/bin/env bash
# Meets the project as a newcomer does: builds a minimal Debian 12 root (debootstrap, minbase)
# under build/fresh-machine/, installs git there, clones this checkout's HEAD into it and runs
# the README's two commands inside, exactly as the README prints them. Whatever happens (a
# failure, Ctrl-C, a TERM), nothing stays mounted and the root is removed; what a SIGKILL
# leaves, the next run clears first. Needs root.
#   FRESH_APT_CACHE=DIR  keeps the downloaded packages in DIR for the next run
#                        (default build/apt-cache; a missing one is simply filled)
#   FRESH_KEEP_ROOT=1    keeps the root's files (never its mounts) to look into afterwards
#   FRESH_MIN_FREE_GB=N  the free space it asks for before it starts (default 12)
set -eu -o pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work="$src/build/fresh-machine"
rootfs="$work/root"
cache=${FRESH_APT_CACHE:-$src/build/apt-cache}
suite=bookworm

# The script's own messages reach the terminal also while a command's output goes to a log.
exec 3>&1 4>&2
say() { echo "fresh-machine: $*" >&3; }
die() {
    echo "fresh-machine: FAILED: $*" >&4
    exit 1
}

[ "$(id -u)" = 0 ] || die "needs root (debootstrap, chroot and bind mounts): run it as root or with sudo"

# One run at a time in a checkout: a second would take the first one's root away.
mkdir -p "$work"
exec 8>"$work/lock"
flock -n 8 || die "another run is using $rootfs"

# Everything mounted below the root, deepest first.
mounts_below() { findmnt -rn -o TARGET | awk -v r="$1" 'index($0, r "/") == 1' | sort -r; }

# Daemons a command leaves behind (wineserver, a stray Xvfb) would hold the mounts.
stop_processes_in() {
    local signal pid left
    for signal in TERM TERM TERM KILL; do
        left=0
        for pid in /proc/[0-9]*; do
            [ "$(readlink "$pid/root" 2>/dev/null)" = "$1" ] || continue
            kill -"$signal" "${pid#/proc/}" 2>/dev/null && left=1
        done
        [ $left = 1 ] || return 0
        sleep 1
    done
}

# Never removes files while anything is still mounted below: that would reach into the
# machine's own /dev, /proc or /sys.
tear_down() {
    local dir=$1 m
    [ -d "$dir" ] || return 0
    stop_processes_in "$dir"
    for m in $(mounts_below "$dir"); do
        umount "$m" 2>/dev/null || umount -l "$m" || true
    done
    if [ -n "$(mounts_below "$dir")" ]; then
        echo "fresh-machine: still mounted below $dir, left in place:" >&4
        mounts_below "$dir" >&4
        return 1
    fi
    [ "${FRESH_KEEP_ROOT:-}" = 1 ] && [ "$dir" = "$rootfs" ] && [ -n "${finished:-}" ] && return 0
    rm -rf --one-file-system "$dir"
}

# Runs a command in a process group of its own and waits for it: a signal then reaches the
# trap at once rather than after a test run of many minutes, and the trap can stop the whole
# group (debootstrap and its dpkg run outside the root).
child=""
run() {
    setsid "$@" 3>&- 4>&- 8>&- &
    child=$!
    local rc=0
    wait "$child" || rc=$?
    child=""
    return $rc
}
stop_child() {
    [ -n "$child" ] || return 0
    (
        sleep 10
        kill -KILL -- "-$child" 2>/dev/null
    ) 3>&- 4>&- 8>&- &
    local killer=$!
    kill -TERM -- "-$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
    kill -KILL -- "-$child" 2>/dev/null || true
    kill "$killer" 2>/dev/null || true
    wait "$killer" 2>/dev/null || true
    child=""
}

on_exit() {
    local rc=$?
    trap - EXIT INT TERM HUP
    stop_child
    tear_down "$rootfs" || rc=1
    exit $rc
}
trap on_exit EXIT
trap 'echo "fresh-machine: interrupted" >&4; exit 130' INT
trap 'echo "fresh-machine: terminated" >&4; exit 143' TERM
trap 'exit 129' HUP

run "$src/scripts/install-deps.sh" fresh-machine

# The Debian 12 archive this machine's apt uses: the first source (one-line or deb822 form)
# that serves the suite itself.
host_mirror() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk -v s="$suite" '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while (i <= NF && $i !~ /\]$/) i++; if ($2 ~ /^\[/) i++;
             if ($(i + 1) == s) { print $i; exit } }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v s="$suite" 'BEGIN { RS = ""; FS = "\n" }
             { uri = ""; ok = 0; deb = 0
               for (i = 1; i <= NF; i++) {
                   if ($i ~ /^Types:.*[ \t]deb([ \t]|$)/) deb = 1
                   if ($i ~ /^URIs:/) { split($i, u, /[ \t]+/); uri = u[2] }
                   if ($i ~ /^Suites:/) { n = split($i, w, /[ \t]+/); for (j = 2; j <= n; j++) if (w[j] == s) ok = 1 }
                   if ($i ~ /^Enabled:[ \t]*no/) ok = 0 }
               if (deb && ok && uri != "") { print uri; exit } }' "$f"
    done
}

# The README's two commands: its first two indented lines that run a script.
mapfile -t commands < <(grep -E '^    bash scripts/' "$src/README.md" | head -2 | sed 's/^    //')
[ ${#commands[@]} = 2 ] || die "README.md does not show two commands (indented 'bash scripts/...' lines)"

mirror=$(host_mirror | head -1)
[ -n "$mirror" ] || die "no Debian 12 ($suite) archive in this machine's apt sources to build the root from"
[ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ] ||
    say "note: uncommitted changes are not in the clone, only HEAD ($(git -C "$src" rev-parse --short HEAD))"

# A root that a killed run (SIGKILL gives no chance to clean up) left behind goes first.
tear_down "$rootfs" || die "cannot clear the root of an earlier run"
rm -f "$work/debootstrap.log"
mkdir -p "$work" "$cache/debootstrap" "$cache/archives"

# Short of room, a run fails half-way with errors that say nothing of the cause.
need_gb=${FRESH_MIN_FREE_GB:-12}
free_gb=$(($(df -Pk "$work" | awk 'NR == 2 { print $4 }') / 1024 / 1024))
[ "$free_gb" -ge "$need_gb" ] ||
    die "only $free_gb GB free under $work; the root with every build in it needs about $need_gb GB"

started=$(date +%s)
say "building a minimal Debian 12 root in $rootfs"
run debootstrap --variant=minbase --cache-dir="$cache/debootstrap" "$suite" "$rootfs" "$mirror" \
    >"$work/debootstrap.log" 2>&1 || {
    tail -20 "$work/debootstrap.log" >&4
    die "debootstrap could not build the root (no reachable Debian archive, or no rights to make one); log above"
}

# Mounts are made slaves so that nothing mounted inside ever shows up on the machine itself.
bind() {
    mkdir -p "$rootfs$2"
    mount --bind "$1" "$rootfs$2" || die "cannot bind-mount $1 into the root (no mount rights?)"
    mount --make-rslave "$rootfs$2"
}
bind /proc /proc
bind /sys /sys
bind /dev /dev
bind /dev/pts /dev/pts
mkdir -p "$rootfs/dev/shm"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$rootfs/dev/shm" || die "cannot mount /dev/shm in the root"
bind "$cache/archives" /var/cache/apt/archives

# The same archive and name servers as this machine; services that packages would start
# have no init to run under here.
rm -f "$rootfs/etc/apt/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && cp "$f" "$rootfs$f"
done
cp -L /etc/resolv.conf "$rootfs/etc/resolv.conf"
cp /etc/hosts "$rootfs/etc/hosts"
printf '#!/bin/sh\nexit 101\n' >"$rootfs/usr/sbin/policy-rc.d"
chmod +x "$rootfs/usr/sbin/policy-rc.d"

inside() {
    run chroot "$rootfs" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$1"
}
inside 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq git >/dev/null' ||
    die "cannot install git in the root from the apt sources"
# HEAD, and the branch it is on, if any: the clone then checks out that branch.
branch=$(git -C "$src" symbolic-ref -q HEAD || true)
git -C "$src" bundle create -q "$rootfs/root/kestrane.bundle" HEAD $branch 2>&4 ||
    die "cannot bundle HEAD of $src"
inside 'git -c advice.detachedHead=false clone -q /root/kestrane.bundle /root/kestrane && rm /root/kestrane.bundle' ||
    die "cannot clone the checkout into the root"
say "root ready in $(($(date +%s) - started)) s"

status=0
results=()
for cmd in "${commands[@]}"; do
    say "=== $cmd"
    t0=$(date +%s)
    rc=0
    inside "cd /root/kestrane && $cmd" || rc=$?
    took=$(($(date +%s) - t0))
    if [ $rc = 0 ]; then
        results+=("passed  $cmd  ($took s)")
    else
        results+=("FAILED  $cmd  (exit $rc after $took s)")
        status=1
    fi
done
for r in "${results[@]}"; do say "$r"; done
say "total $(($(date +%s) - started)) s"
finished=1
exit $status

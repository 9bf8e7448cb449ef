#!/usr/bin/env bash
# Ctrl-C on scripts/fresh-machine.sh, at two points: while debootstrap unpacks the base
# system (with its own mounts in the root where it makes them), and while the README's first command runs inside. Each time the run must end
# reporting the interrupt, with nothing mounted under build/, no process left in the root and
# the root removed. Needs root, like the script it checks; about a minute a point.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
work="$src/build/fresh-machine"
rootfs="$work/root"
[ "$(id -u)" = 0 ] || { echo "check-fresh-machine-interrupt: needs root" >&2; exit 1; }
log=$(mktemp /tmp/kestrane-interrupt.XXXXXX)
trap 'rm -f "$log"' EXIT
mounts_below() { findmnt -rn -o TARGET | awk -v r="$1" 'index($0, r "/") == 1'; }
in_root() {
    local p
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$rootfs" ] && echo "${p#/proc/}"
    done
    return 0
}
debootstrap_unpacking() { [ -d "$rootfs/debootstrap" ] && grep -qs '^I: Unpacking' "$work/debootstrap.log"; }
command_running() { grep -q '^fresh-machine: === ' "$log" && sleep 5; }

failures=0
# point | what must be true before the interrupt
for point in debootstrap_unpacking command_running; do
    # The run gets a process group of its own, as a terminal's foreground job has, and takes
    # Ctrl-C even where this script was started with it ignored. Stopped early, it needs room
    # for the base system and the packages only.
    set -m
    env --default-signal=INT FRESH_MIN_FREE_GB=4 bash "$src/scripts/fresh-machine.sh" >"$log" 2>&1 &
    pid=$!
    set +m
    reached=0
    for _ in $(seq 900); do
        if $point; then
            reached=1
            break
        fi
        kill -0 $pid 2>/dev/null || break
        sleep 0.2
    done
    kill -INT -- -$pid 2>/dev/null || true
    rc=0
    wait $pid || rc=$?
    problems=()
    [ $reached = 1 ] || problems+=("never reached the point")
    [ $rc = 130 ] || problems+=("exit $rc, not 130")
    grep -q 'fresh-machine: interrupted' "$log" || problems+=("no word of the interrupt")
    left=$(mounts_below "$src/build")
    [ -z "$left" ] || problems+=("still mounted: $(echo $left)")
    procs=$(in_root)
    [ -z "$procs" ] || problems+=("processes left in the root: $(echo $procs)")
    [ ! -e "$rootfs" ] || problems+=("the root is still there")
    if [ ${#problems[@]} = 0 ]; then
        echo "interrupt at $point: clean"
    else
        echo "interrupt at $point: ${problems[*]}"
        tail -20 "$log"
        failures=$((failures + 1))
    fi
done
echo "fresh-machine interrupt: $((2 - failures)) passed, $failures failed"
[ $failures = 0 ]

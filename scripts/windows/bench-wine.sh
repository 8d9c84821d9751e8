#!/usr/bin/env bash
# The Windows vtk290-cli.exe under wine against the Linux vtk290-cli, side by side in one run:
# "readout" of the same simulated device type, each on a simulator of its own, taken in turns,
# best of five each (BENCH_RUNS); the whole command's wall time (the program's start included).
# Target: Windows under wine ≤ 1.05 × Linux.
# Both programs start with an empty data folder of their own (the history grows alike in both).
# A Windows program that makes a window, as every Qt program does for its event loop, needs the
# desktop: on Windows it is always there, and under wine the desktop process (explorer) stays as
# long as a program uses it. Without a display wine starts that process anew for each program
# that comes after a pause (a second or more), which is no part of the program's own start: a
# small program holds the desktop for the whole bench, as a session where wine is in use does
# (BENCH_DESKTOP=0: it does not, and each run of the Windows program pays for the desktop's start).
# Usage: bench-wine.sh LINUX_BUILD_DIR (its vtk290-cli and vtk290-sim); builds the Windows
# programs with scripts/windows/build.sh when they are missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
linux="$1"
build="${BUILD_DIR_WIN:-$root/build-win}"
[ -f "$build/stage/vtk290/vtk290-cli.exe" ] || "$root/scripts/windows/build.sh" >/dev/null
"$root/scripts/install-deps.sh" wine wine64

work="$(mktemp -d /tmp/vtk290-winebench.XXXXXX)"
runs="${BENCH_RUNS:-5}"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all LC_ALL=C.UTF-8
export XDG_DATA_HOME="$work/linux-data"
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
unset DISPLAY
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
wineboot -i >/dev/null 2>&1
# The wine server stays up between the runs, as it does on a desktop where wine is in use.
wineserver -p >/dev/null 2>&1 &
if [ "${BENCH_DESKTOP:-1}" = 1 ]; then
    x86_64-w64-mingw32-gcc-posix -O2 -o "$work/desktop.exe" "$root/scripts/windows/desktop.c" \
        -luser32
    wine "$work/desktop.exe" >/dev/null 2>&1 &
    pids+=($!)
fi
for port in win linux; do
    "$linux/simulator/vtk290-sim" --type X1 --no-stdin --link "$work/$port" \
        --transcript "$work/$port-transcript.txt" >/dev/null 2>&1 &
    pids+=($!)
done
for _ in $(seq 50); do [ -e "$work/win" ] && [ -e "$work/linux" ] && break; sleep 0.1; done
ln -sfn "$work/win" "$WINEPREFIX/dosdevices/com5"
# A first start loads wine's and Qt's files into the page cache for both.
wine "$build/stage/vtk290/vtk290-cli.exe" --version >/dev/null 2>&1
"$linux/src/vtk290-cli" --version >/dev/null

seconds() {
    local s
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    awk -v a="$s" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }'
}
# The conversation's own time: from the port's opening to its closing, as the device saw it.
last_session() {
    awk '$2 == "OPEN" { o = $1 } $2 == "CLOSE" { c = $1 } END { printf "%.3f", c - o }' "$1"
}
best_win=999
best_linux=999
conv_win=999
conv_linux=999
rest_win=999
rest_linux=999
for _ in $(seq "$runs"); do
    w=$(seconds wine "$build/stage/vtk290/vtk290-cli.exe" --port COM5 readout)
    l=$(seconds "$linux/src/vtk290-cli" --port "$work/linux" readout)
    best_win=$(awk -v a="$w" -v b="$best_win" 'BEGIN { print (a < b ? a : b) }')
    best_linux=$(awk -v a="$l" -v b="$best_linux" 'BEGIN { print (a < b ? a : b) }')
    cw=$(last_session "$work/win-transcript.txt")
    cl=$(last_session "$work/linux-transcript.txt")
    conv_win=$(awk -v a="$cw" -v b="$conv_win" 'BEGIN { print (a < b ? a : b) }')
    conv_linux=$(awk -v a="$cl" -v b="$conv_linux" 'BEGIN { print (a < b ? a : b) }')
    rest_win=$(awk -v a="$w" -v c="$cw" -v b="$rest_win" 'BEGIN { print (a - c < b ? a - c : b) }')
    rest_linux=$(awk -v a="$l" -v c="$cl" -v b="$rest_linux" 'BEGIN { print (a - c < b ? a - c : b) }')
done
ratio() {
    awk -v w="$2" -v l="$3" -v name="$1" 'BEGIN {
        r = w / l
        printf "%-44s %9.3f x  (target <= 1.050 x; %.3f s / %.3f s)  %s\n", name, r, w, l,
            (r <= 1.05 ? "ok" : "MISSED")
    }'
}
ratio "vtk290-cli.exe readout, wine vs Linux, command" "$best_win" "$best_linux"
ratio "vtk290-cli.exe readout, wine vs Linux, port open" "$conv_win" "$conv_linux"
# What the programs do before the port opens and after it closes: the command's time less the
# port's, the best run of each.
awk -v w="$rest_win" -v l="$rest_linux" 'BEGIN {
    printf "%-44s %9.3f s wine, %.3f s Linux\n", "start and end (command - port open)", w, l
}'

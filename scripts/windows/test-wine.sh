#!/usr/bin/env bash
# The Windows programs under wine against the device simulator: cross-builds them (with
# scripts/windows/build.sh), maps the simulator's pseudo-terminal as COM5 of a wine prefix of its
# own, and runs
#   - the core's unit tests built for Windows, and the Windows-only tests: tst_windows (port
#     driver, mutex, data folder, the command line's text on a console) and tst_winwindow (the
#     window program offscreen: connect, read-out, status report as PDF and text, a setup write
#     with its backup);
#   - vtk290-cli.exe: scan, readout --json (the same JSON as the Linux program's for the same
#     device, both read side by side), report, record, setup get/diff/put/restore with its
#     backup, backups, history, Ctrl+C during a read-out, the console closed during a read-out
#     and a setup put, a logoff during a setup put (consoleevent.exe);
#   - tst_winsessionend: the window program on the windows platform (on an Xvfb display) gets a
#     logoff during a setup write;
#   - the installer silently into the prefix, the installed program started, and uninstalled.
# Needs the Linux build in build/ (vtk290-sim, vtk290-cli). Ends with "wine: N passed, M failed"
# and exit code 1 when anything failed. Arguments go to the build's configuration.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
linux="${BUILD_DIR:-$root/build}"
build="${BUILD_DIR_WIN:-$root/build-win}"
started=$(date +%s)

"$root/scripts/install-deps.sh" wine wine64 fonts-dejavu-core xvfb || exit 1
VTK290_WIN_TESTS=1 "$root/scripts/windows/build.sh" "$@" || exit 1
echo "== Windows-Build fertig nach $(( $(date +%s) - started )) s"

work="$(mktemp -d /tmp/vtk290-wine.XXXXXX)"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# A crash must end the program (exit code 5), not start wine's debugger, which waits forever;
# no Mono or Gecko is asked for when the prefix is made.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
# One locale for every call: wine rewrites its font settings when the locale changes.
export LC_ALL=C.UTF-8
tests="$build/stage/tests"
passed=0
failed=0
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wineserver -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# A virtual X display of the stage's own, from the prefix's start on: wine gives real windows
# (the windows platform's, which get the system's messages) only to a desktop made with one.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

pass() { passed=$((passed + 1)); echo "ok    $1"; }
fail() {
    failed=$((failed + 1))
    echo "FAIL  $1"
    shift
    for file in "$@"; do [ -f "$file" ] && sed 's/^/      /' "$file" | tail -40; done
}
# Runs a Windows program; wine's own lines on standard error ("0x…", its object table) are left
# out. Sets rc; standard output and error go to $work/NAME.out and .err.
# With console=1 the program runs on a terminal of its own (script(1)), which wine makes its
# console.
run() {
    local name=$1
    shift
    if [ "${console:-0}" = 1 ]; then
        script -qec "$(printf '%q ' timeout 150 wine "$@")" /dev/null >"$work/$name.out" \
            2>"$work/$name.raw" </dev/null
    else
        timeout 150 wine "$@" >"$work/$name.out" 2>"$work/$name.raw"
    fi
    rc=$?
    grep -v '^0x\|^wine: \|^[[:space:]]*$' "$work/$name.raw" >"$work/$name.err"
    tr -d '\r' <"$work/$name.out" >"$work/$name.txt"
}
winpath() { echo "Z:${1//\//\\}"; }

# A simulator on a pseudo-terminal (type $2), linked at $1.
start_device() {
    "$linux/simulator/vtk290-sim" --type "$2" --no-stdin --link "$1" --transcript "$1-transcript.txt" \
        >/dev/null 2>&1 &
    devpid=$!
    pids+=("$devpid")
    for _ in $(seq 50); do [ -e "$1" ] && return 0; sleep 0.1; done
    echo "Der Simulator startet nicht." >&2
    exit 1
}

echo "== Wine-Präfix"
wineboot -i >/dev/null 2>&1
start_device "$work/device" X1
ln -sfn "$work/device" "$WINEPREFIX/dosdevices/com5"
export VTK290_TEST_COM=COM5
export VTK290_TEST_TRANSCRIPT
VTK290_TEST_TRANSCRIPT="$(winpath "$work/device-transcript.txt")"
cd "$work" || exit 1

# A test program's result, from QtTest's own report (wine passes the test's standard output on
# only in part, so the report goes into a file).
unit_test() {
    local exe=$1 name
    name=$(basename "$exe" .exe)
    # The offscreen platform reads its fonts from the Linux fonts through Z:.
    WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu' \
        run "$name" "$exe" -o "$(winpath "$work/$name.log"),txt"
    if [ "$rc" = 0 ] && grep -q '^Totals: [0-9]* passed, 0 failed, 0 skipped' "$work/$name.log"; then
        echo "ok    $name ($(sed -n 's/^Totals: \([0-9]*\) passed.*/\1/p' "$work/$name.log") Prüfungen)"
    else
        echo "FAIL  $name (exit $rc)"
        tail -40 "$work/$name.log" "$work/$name.err" 2>/dev/null | sed 's/^/      /'
    fi
}

echo "== Unit- und Windows-Tests"
# The core's unit tests talk to a port in memory: they run beside the tests on the device.
(
    for exe in "$tests"/tst_*.exe; do
        case "$(basename "$exe")" in tst_windows.exe | tst_winwindow.exe | tst_winsessionend.exe) continue ;; esac
        unit_test "$exe"
    done
) >"$work/unit-lane.txt" 2>&1 &
unitlane=$!
for exe in "$tests/tst_windows.exe" "$tests/tst_winwindow.exe"; do
    # tst_windows reads back what the command line showed on a console.
    console=0
    [ "$(basename "$exe")" = tst_windows.exe ] && console=1
    unit_test "$exe" >"$work/lane.txt"
    cat "$work/lane.txt"
    if grep -q '^ok' "$work/lane.txt"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

# The command line on a device of its own, as it comes from the factory (the window test has
# written a setup into the first).
kill "$devpid"
start_device "$work/cli" X1
ln -sfn "$work/cli" "$WINEPREFIX/dosdevices/com5"
transcript="$work/cli-transcript.txt"

cli() { run "$1" "$tests/vtk290-cli.exe" "${@:2}"; }

echo "== vtk290-cli.exe"
cli scan scan
if [ "$rc" = 0 ] && grep -q $'^COM5\tCOM5\tKT290 V1.03$' "$work/scan.txt"; then
    pass "scan findet das Gerät an COM5"
else
    fail "scan (exit $rc)" "$work/scan.txt" "$work/scan.err"
fi

# The same device type on a second simulator, read by the Linux program at the same time.
start_device "$work/linuxport" X1
"$linux/src/vtk290-cli" --port "$work/linuxport" readout --json >"$work/linux.json" \
    2>"$work/linux.err" &
linuxpid=$!
cli readout --port COM5 readout --json
wait "$linuxpid"
linuxrc=$?
if [ "$rc" = 0 ] && [ "$linuxrc" = 0 ] && [ -s "$work/linux.json" ] &&
    cmp -s "$work/readout.txt" "$work/linux.json"; then
    pass "readout --json wie unter Linux"
else
    diff "$work/readout.txt" "$work/linux.json" >"$work/readout.diff"
    fail "readout --json (exit $rc, Linux $linuxrc)" "$work/readout.diff" "$work/readout.err"
fi

cli report --port COM5 report
if [ "$rc" = 0 ] && grep -q '^--- KT290 Status Ende ---$' "$work/report.txt" &&
    grep -q 'Fabrikat' "$work/report.txt"; then
    pass "report"
else
    fail "report (exit $rc)" "$work/report.txt" "$work/report.err"
fi

# The service record as PDF: the only command that draws, and so the only one for which the
# command line loads QtGui (at its first call); the offscreen platform reads the Linux fonts.
record="$work/Servicebericht.pdf"
WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu' cli record --port COM5 record \
    -o "$(winpath "$record")" --kunde "Müller & Söhne" --ergebnis in-ordnung
if [ "$rc" = 0 ] && [ "$(head -c 5 "$record" 2>/dev/null)" = "%PDF-" ] &&
    pdftotext "$record" - 2>/dev/null | grep -q 'Müller & Söhne'; then
    pass "record (Servicebericht als PDF)"
else
    fail "record (exit $rc)" "$work/record.txt" "$work/record.err"
fi

# The setup: saved, compared, changed on the device with its backup, and put back.
setup="$work/KT290-2901.txt"
cli get --port COM5 setup get "$(winpath "$setup")"
cli same --port COM5 setup diff "$(winpath "$setup")"
samerc=$rc
if [ "$samerc" = 0 ] && [ -s "$setup" ] && [ "$(grep -c $'\r$' "$setup")" = "$(wc -l <"$setup")" ]; then
    pass "setup get (CR LF) und diff"
else
    fail "setup get/diff (exit $samerc)" "$setup" "$work/same.err" "$work/get.err"
fi
sed 's/Alarm1hysterese : [0-9.]*/Alarm1hysterese : 2.0/' "$setup" >"$work/neu.txt"
cli put --port COM5 setup put "$(winpath "$work/neu.txt")"
appdata="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/vtk290/backups"
backup=$(ls "$appdata"/KT290-2901-*.txt 2>/dev/null | head -1)
if [ "$rc" = 0 ] && grep -q 'al1hy 2.0' "$transcript" && [ -n "$backup" ] &&
    grep -q 'KT290-2901-' "$work/put.err"; then
    pass "setup put mit Sicherung unter %APPDATA%\\vtk290\\backups"
else
    fail "setup put (exit $rc)" "$work/put.txt" "$work/put.err"
fi
cli restore --port COM5 setup restore --latest
cli after --port COM5 setup diff "$(winpath "$setup")"
if [ "$rc" = 0 ] && [ "$(ls "$appdata"/KT290-2901-*.txt | wc -l)" -ge 2 ]; then
    pass "setup restore --latest bringt das Setup zurück"
else
    fail "setup restore (exit $rc)" "$work/restore.err" "$work/after.txt" "$work/after.err"
fi
cli history history 2901
if [ "$rc" = 0 ] && grep -q 'COM5' "$work/history.txt" && grep -q 'Setup geschrieben' "$work/history.txt"; then
    pass "history"
else
    fail "history (exit $rc)" "$work/history.txt" "$work/history.err"
fi

# Ctrl+C during a read-out (once it has asked for the input signal): wine hands SIGINT to the
# console's handler as Ctrl+C.
asked=$(grep -c 'CMD inpmv' "$transcript")
timeout 60 wine "$tests/vtk290-cli.exe" --port COM5 readout >"$work/ctrlc.out" 2>"$work/ctrlc.raw" &
ctrlc=$!
for _ in $(seq 150); do
    [ "$(grep -c 'CMD inpmv' "$transcript")" -gt "$asked" ] && break
    sleep 0.1
done
kill -INT "$ctrlc"
wait "$ctrlc"
rc=$?
grep -v '^0x' "$work/ctrlc.raw" >"$work/ctrlc.err"
if [ "$rc" = 130 ] && grep -q "^Abgebrochen" "$work/ctrlc.err"; then
    pass "Strg+C beendet den Read-out mit 130"
else
    fail "Strg+C (exit $rc)" "$work/ctrlc.err"
fi

# The console window closed and a logoff while the command line works: Windows starts the
# program's console control handler on a thread of its own and ends the process once the handler
# returns (consoleevent.exe does both as the system does, and says whether the program ended
# before that; wine raises none of these events itself). The program stops at its safe point,
# says the state it left the device in, and ends by itself with 130. Each case on a new device:
# name, command, the device's command after which the event comes, the event, what is said.
console_end() {
    local name=$1 args=$2 trigger=$3 event=$4 said=$5 port="$work/$1"
    start_device "$port" X1
    ln -sfn "$port" "$WINEPREFIX/dosdevices/com5"
    local log="$port-transcript.txt"
    # shellcheck disable=SC2086
    timeout 60 wine "$tests/vtk290-cli.exe" --port COM5 $args >"$work/$name.out" \
        2>"$work/$name.raw" &
    local program=$!
    for _ in $(seq 300); do grep -q "CMD $trigger\$" "$log" && break; sleep 0.1; done
    timeout 150 wine "$tests/consoleevent.exe" vtk290-cli.exe "$event" >"$work/$name-event.raw" 2>&1
    local sent=$?
    grep -v '^[[:space:]]*\([0-9a-f]*: \)\?0x' "$work/$name-event.raw" >"$work/$name-event.txt"
    wait "$program"
    rc=$?
    kill "$devpid"
    grep -v '^[[:space:]]*\([0-9a-f]*: \)\?0x' "$work/$name.raw" >"$work/$name.err"
    # The device's commands from the trigger on.
    sed -n 's/^[0-9.]* CMD //p' "$log" | sed -n "/^$trigger\$/,\$p" >"$work/$name.after"
    local safe=no
    case "$trigger" in
    "kalr 1")
        # Nothing new after the command under way but "kalr 0", which ends it.
        [ "$(tail -1 "$work/$name.after")" = "kalr 0" ] &&
            [ "$(grep -vc '^kalr [01]$' "$work/$name.after")" -le 1 ] && safe=yes ;;
    *)
        # The write finished through "swr1", and nothing after it.
        [ "$(tail -1 "$work/$name.after")" = swr1 ] &&
            [ "$(grep -c '^swr1$' "$work/$name.after")" = 1 ] && safe=yes ;;
    esac
    if [ "$sent" = 0 ] && [ "$rc" = 130 ] && [ "$safe" = yes ] &&
        grep -q "$said" "$work/$name.err"; then
        pass "$event während ${args%% Z:*}: sicherer Punkt, 130"
    else
        fail "$event während ${args%% Z:*} (exit $rc, Gerät sicher: $safe)" "$work/$name-event.txt" \
            "$work/$name.err" "$work/$name.after"
    fi
}
console_end closereadout readout "kalr 1" close "Kalibrierwiderstand ist aus"
console_end closeput "setup put $(winpath "$work/neu.txt")" "R1POL.*" close \
    "vollständig geschrieben und im Gerät gespeichert"
console_end logoffput "setup put $(winpath "$work/neu.txt")" "R1POL.*" logoff \
    "vollständig geschrieben und im Gerät gespeichert"

# The session's end while the window program writes a setup: on the windows platform, whose
# windows get the system's messages, on the stage's X display.
start_device "$work/logoff" X1
ln -sfn "$work/logoff" "$WINEPREFIX/dosdevices/com5"
VTK290_TEST_TRANSCRIPT="$(winpath "$work/logoff-transcript.txt")" \
    run tst_winsessionend "$tests/tst_winsessionend.exe" -o "$(winpath "$work/tst_winsessionend.log"),txt"
kill "$devpid"
if [ "$rc" = 0 ] && grep -q '^Totals: [0-9]* passed, 0 failed, 0 skipped' "$work/tst_winsessionend.log"; then
    pass "tst_winsessionend: Abmeldung während eines Setup-Schreibens"
else
    fail "tst_winsessionend (exit $rc)" "$work/tst_winsessionend.log" "$work/tst_winsessionend.err"
fi

echo "== Installer"
setup_exe=$(ls "$build"/vtk290-*-win64-setup.exe)
run install "$setup_exe" /S
installed="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Programs/vtk290"
menu="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/vtk290"
was_installed=no
if [ "$rc" = 0 ] && [ -f "$installed/vtk290.exe" ] && [ -f "$installed/KT290 Bedienungsanleitung.pdf" ] &&
    [ -f "$installed/translations/qtbase_de.qm" ] && [ -f "$menu/vtk290.lnk" ]; then
    was_installed=yes
    pass "Installer /S: Programmordner und Startmenü"
else
    fail "Installer (exit $rc)" "$work/install.err"
fi
run installedcli "$installed/vtk290-cli.exe" --version
if [ "$rc" = 0 ] && grep -q "^vtk290-cli $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")\$" "$work/installedcli.txt"; then
    pass "installiertes vtk290-cli.exe startet"
else
    fail "installiertes vtk290-cli.exe (exit $rc)" "$work/installedcli.txt" "$work/installedcli.err"
fi
# The installed window program starts and runs (offscreen; a window program has no console, so
# it is ended from outside).
WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu' \
    timeout 60 wine "$installed/vtk290.exe" >"$work/window.out" 2>"$work/window.raw" &
window=$!
sleep 5
alive=no
kill -0 "$window" 2>/dev/null && alive=yes
kill "$window"
wait "$window"
grep -v '^0x\|^wine: \|^[[:space:]]*$' "$work/window.raw" >"$work/window.err"
if [ "$alive" = yes ] && [ ! -s "$work/window.err" ]; then
    pass "installiertes vtk290.exe startet und läuft"
else
    fail "installiertes vtk290.exe (läuft: $alive)" "$work/window.err"
fi
run uninstall "$installed/Deinstallieren.exe" /S
# The uninstaller copies itself away and returns at once: its copy finishes the work.
for _ in $(seq 100); do [ -e "$installed" ] || break; sleep 0.2; done
if [ "$was_installed" = yes ] && [ ! -e "$installed" ] && [ ! -e "$menu" ]; then
    pass "Deinstallation entfernt Programmordner und Startmenü"
else
    find "$installed" "$menu" >"$work/left.txt" 2>&1
    fail "Deinstallation" "$work/left.txt"
fi

wait "$unitlane"
cat "$work/unit-lane.txt"
passed=$((passed + $(grep -c '^ok' "$work/unit-lane.txt")))
failed=$((failed + $(grep -c '^FAIL' "$work/unit-lane.txt")))
echo "wine: $passed passed, $failed failed ($(( $(date +%s) - started )) s)"
[ "$failed" = 0 ]

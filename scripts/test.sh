#!/usr/bin/env bash
# Builds vtk290 and runs all its tests: windows offscreen, devices simulated on pseudo-terminals.
# Then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer (built with clang,
# with the fuzz targets), the Windows programs cross-built and run under wine, then the fuzz
# targets for a bounded time. VTK290_QUICK=1 runs the first stage only.
#
# The first stage's tests mostly wait for the paced serial line (about two minutes of processor
# time in five): the sanitizer build runs beside the first build and these tests at the idle
# priority, taking only the processor time they leave, so that it delays neither the first build
# nor a test's answer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
sanitized="$root/build-sanitizers"
export QT_QPA_PLATFORM=offscreen
full=1
[ "${VTK290_QUICK:-0}" != 1 ] || full=0
passed=0

run_suite() {
    local dir="$1" log
    shift
    log="$(mktemp)"
    ctest --test-dir "$dir" --output-on-failure -j16 --timeout 400 "$@" | tee "$log"
    passed=$((passed + $(sed -n 's/.* 0 tests failed out of \([0-9]*\)$/\1/p' "$log")))
    rm -f "$log"
}

# The sanitizer build runs beside the first stage, its output in a log shown when it fails.
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
await_builds() {
    if ! wait "$builds"; then
        cat "$logs/builds"
        echo "The sanitizer build failed."
        exit 1
    fi
}

echo "== Tests"
# ser2net, a serial device server, for the tests of network ports only (the package does not
# need it).
"$root/scripts/install-deps.sh" ser2net
if [ "$full" = 1 ]; then
    # The later stages' packages first, then the sanitizer build (the tests and the fuzz targets; no
    # benchmark, no screenshot tool).
    bash -c '
        set -e
        "$1/scripts/install-deps.sh" clang libclang-rt-14-dev wine wine64 xvfb \
            g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 nsis zip \
            ninja-build
        CC=clang CXX=clang++ BUILD_DIR="$2" BUILD_TYPE=Debug chrt --idle 0 "$1/scripts/build.sh" \
            -DVTK290_SANITIZE=ON -DVTK290_FUZZ=ON -DVTK290_EXTRAS=OFF' - "$root" "$sanitized" \
        >"$logs/builds" 2>&1 &
    builds=$!
fi
"$root/scripts/build.sh"
run_suite "$build"

if [ "$full" = 1 ]; then
    echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    await_builds
    # The first stage's times order this one too: the longest entries start first.
    costs="Testing/Temporary/CTestCostData.txt"
    if [ -f "$build/$costs" ] && [ ! -f "$sanitized/$costs" ]; then
        mkdir -p "$(dirname "$sanitized/$costs")"
        cp "$build/$costs" "$sanitized/$costs"
    fi
    # The rows of devices answering 0.9 or 1.3 s late wait on the device, not on the program's
    # memory: the first stage runs them, the sanitizers see the same code in the faster rows.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" run_suite "$sanitized" \
        -E '^tst_answers\.emptyLineAnswers_.*_(0_9|1_3)_s_'

    echo "== Windows: cross-built, under wine against the simulator"
    wine_log="$logs/wine"
    "$root/scripts/windows/test-wine.sh" | tee "$wine_log"
    passed=$((passed + $(sed -n 's/^wine: \([0-9]*\) passed, 0 failed.*/\1/p' "$wine_log")))

    echo "== Fuzzing"
    FUZZ_BUILD_DIR="$sanitized" "$root/scripts/fuzz.sh"
    passed=$((passed + $(ls "$root"/fuzz/fuzz_*.cpp | wc -l)))
fi
echo "tests: $passed passed, 0 failed"

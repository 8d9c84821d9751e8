#!/usr/bin/env bash
# Runs each fuzz target (clang, libFuzzer) for a bounded time (FUZZ_SECONDS, 30 by default) on
# its seed corpus, after replaying every input that once made it fail
# (fuzz/regressions/<target>/). The targets come from FUZZ_BUILD_DIR (build-fuzz by default),
# configured here unless it is already a build with -DVTK290_FUZZ=ON (as the sanitizer stage of
# scripts/test.sh is). As many targets run at once as there are processor cores, each for its
# full time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"

"$root/scripts/install-deps.sh" clang libclang-rt-14-dev
if ! grep -q '^VTK290_FUZZ:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVTK290_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
fi
mapfile -t targets < <(cd "$root/fuzz" && ls fuzz_*.cpp | sed "s/\.cpp$//")
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One target: its regressions, then fuzzing; its report in $work/<target>.log.
# $work/<target>.failed stays unless it ends well.
fuzz_target() {
    local target=$1 name=${1#fuzz_} dir="$work/$1"
    local regressions="$root/fuzz/regressions/$name"
    touch "$work/$target.failed"
    mkdir -p "$dir/corpus" "$dir/artifacts"
    {
        echo "== $target: ${seconds} s"
        if compgen -G "$regressions/*" >/dev/null && ! "$build/fuzz/$target" "$regressions"/*; then
            return
        fi
        cp "$root/fuzz/corpus/$name"/* "$dir/corpus/"
        if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
            -max_len=4096 -artifact_prefix="$dir/artifacts/" -print_final_stats=1 "$dir/corpus" \
            >"$dir/log" 2>&1; then
            grep -E '^stat::' "$dir/log" || true
            rm "$work/$target.failed"
        else
            # The whole report, without libFuzzer's progress lines.
            grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|INITED|RELOAD)' "$dir/log" || true
            # A failing input is kept as a regression case, to be committed with its fix.
            if compgen -G "$dir/artifacts/*" >/dev/null; then
                mkdir -p "$regressions"
                mv "$dir/artifacts"/* "$regressions/"
                echo "Kept in ${regressions#"$root"/}: $(cd "$regressions" && ls | tr '\n' ' ')"
            fi
        fi
    } >"$work/$target.log" 2>&1
}

running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$(nproc)" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    fuzz_target "$target" &
    running=$((running + 1))
done
wait
failed=()
for target in "${targets[@]}"; do
    cat "$work/$target.log"
    [ ! -e "$work/$target.failed" ] || failed+=("$target")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing failed: ${failed[*]}"
    exit 1
fi

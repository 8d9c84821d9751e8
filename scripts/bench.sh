#!/usr/bin/env bash
# Builds vtk290 and measures it: CPU while waiting, and the figures of the device exchanges
# (the live view's cycle time against its floor, and the read-out over a serial device server
# against the local port among them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
build="$BUILD_DIR"

# A loopback TCP port nobody listens on now.
free_port() {
    local p
    while :; do
        p=$((20000 + RANDOM % 40000))
        (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
    done
}

# ser2net in front of a serial port: mode (rfc2217 or tcp), serial path, TCP port, work folder.
# Prints its process id once it takes connections.
start_ser2net() {
    local mode=$1 serial=$2 port=$3 dir=$4 accepter
    if [ "$mode" = rfc2217 ]; then accepter="telnet(rfc2217),tcp,127.0.0.1,$port"
    else accepter="tcp,127.0.0.1,$port"; fi
    printf 'connection: &%s\n    accepter: %s\n    connector: serialdev,%s,19200n81,local\n    options:\n        kickolduser: true\n        mdns: false\n' \
        "$mode" "$accepter" "$serial" > "$dir/$mode.yaml"
    ser2net -n -c "$dir/$mode.yaml" -P "$dir/$mode.pid" >/dev/null 2>&1 &
    local pid=$!
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.05
    done
    sleep 0.1
    echo "$pid"
}

# The whole CLI command, start and connection included, against one simulated device over its
# local port, over RFC 2217 and over raw TCP through ser2net, in turn five times; the best run of
# each counts. Each form must be within 2 % of the local port.
port_forms() {
    local dir sim port p1 p2 s1 s2
    export QT_QPA_PLATFORM=offscreen
    dir=$(mktemp -d)
    "$build/simulator/vtk290-sim" --no-stdin > "$dir/sim.out" 2>&1 &
    sim=$!
    for _ in $(seq 100); do grep -q '^PORT ' "$dir/sim.out" && break; sleep 0.05; done
    port=$(sed -n 's/^PORT //p' "$dir/sim.out" | head -n1)
    p1=$(free_port); s1=$(start_ser2net rfc2217 "$port" "$p1" "$dir")
    p2=$(free_port); s2=$(start_ser2net tcp "$port" "$p2" "$dir")
    local -A best=()
    local status=0 command form path start end ms
    for command in scan readout; do
        for _ in 1 2 3 4 5; do
            for form in local rfc2217 tcp; do
                case $form in
                    local) path=$port ;;
                    rfc2217) path="rfc2217://127.0.0.1:$p1" ;;
                    tcp) path="tcp://127.0.0.1:$p2" ;;
                esac
                start=$(date +%s%N)
                if ! HOME="$dir" XDG_DATA_HOME="$dir/data" VTK290_PORTS="$path" \
                    "$build/src/vtk290-cli" "$command" > "$dir/out" 2>&1; then
                    echo "vtk290-cli $command over $form failed:"; cat "$dir/out"; status=1
                fi
                end=$(date +%s%N)
                ms=$(( (end - start) / 1000000 ))
                if [ -z "${best[$command.$form]:-}" ] || [ "$ms" -lt "${best[$command.$form]}" ]; then
                    best[$command.$form]=$ms
                fi
            done
        done
        printf '%-8s local %5d ms, RFC 2217 %5d ms, raw TCP %5d ms\n' "$command" \
            "${best[$command.local]}" "${best[$command.rfc2217]}" "${best[$command.tcp]}"
        for form in rfc2217 tcp; do
            awk -v n="${best[$command.$form]}" -v l="${best[$command.local]}" \
                -v name="vtk290-cli $command over $form / over the local port" \
                'BEGIN { r = n / l; printf "%-52s %7.3f x  (target < 1.020 x)  %s\n", name, r,
                         r < 1.02 ? "ok" : "MISSED" }'
        done
    done
    kill "$s1" "$s2" "$sim" 2>/dev/null || true
    wait "$s1" "$s2" "$sim" 2>/dev/null || true
    rm -rf "$dir"
    return $status
}

# "--port-forms": this measurement alone, on a build that is there.
if [ "${1:-}" = --port-forms ]; then
    port_forms
    exit
fi

# ser2net, the serial device server, for the read-out over the network.
"$root/scripts/install-deps.sh" ser2net
BUILD_TYPE=Release "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
"$build/bench/vtk290-bench" wait 10
"$build/bench/vtk290-bench" readout
"$build/bench/vtk290-bench" readout-network
port_forms
"$build/bench/vtk290-bench" report
"$build/bench/vtk290-bench" live
"$build/bench/vtk290-bench" startup
"$build/bench/vtk290-bench" setupput
"$build/bench/vtk290-bench" history
# The Windows vtk290-cli.exe under wine beside the Linux one.
"$root/scripts/windows/bench-wine.sh" "$build"

#!/usr/bin/env bash
# Benchmarks beside their baselines, run side by side on the same input.
#
#   bench/run.sh [NAME...]     with no name, every benchmark
#
# Each benchmark is a function bench_<name>; adding one is adding a function. Environment:
# BUILD_DIR (default build/), RUNS (repetitions per side, default 10).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/vornex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Configures every time (quick with a cache) so that a newly added benchmark file has its target.
build_targets() {
    local launcher=()
    if [[ ! -f $build/CMakeCache.txt ]] && command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    if ! { cmake -S "$root" -B "$build" "${launcher[@]}" && cmake --build "$build" -j"$(nproc)" --target "$@"; } \
        >"$work/build.log" 2>&1; then
        cat "$work/build.log" >&2
        exit 1
    fi
}

# The figure after the last "<label>: " of a benchmark's output, e.g. "json_parse: 312.4 MB/s".
figure() { sed -n "s/^$1: \([0-9.]*\).*/\1/p" | tail -n 1; }

# Prints both figures and ours / baseline.
compare() {
    local name=$1 unit=$2 ours=$3 baseline_name=$4 baseline=$5
    printf '%-12s ours %10s %s   %s %10s %s   ratio %s\n' "$name" "$ours" "$unit" "$baseline_name" "$baseline" "$unit" \
        "$(awk -v a="$ours" -v b="$baseline" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')"
}

bench_json() {
    build_targets json_parse
    local file=$work/provider_list.json
    "$build/bench/json_parse" generate "$file" >/dev/null
    local ours kept node
    ours=$("$build/bench/json_parse" "$file" "$runs")
    echo "$ours"
    kept=$("$build/bench/json_parse" --keep-heap "$file" "$runs")
    echo "$kept (heap kept)"
    node=$(node -e '
        const fs = require("fs");
        const [file, runs] = [process.argv[1], Number(process.argv[2])];
        const text = fs.readFileSync(file, "utf8");
        const bytes = fs.statSync(file).size;
        const seconds = [];
        for (let run = 0; run < runs; run++) {
            const start = process.hrtime.bigint();
            const value = JSON.parse(text);
            seconds.push(Number(process.hrtime.bigint() - start) / 1e9);
            if (!Array.isArray(value)) throw new Error("not a list");
        }
        seconds.sort((a, b) => a - b);
        console.log(`node: ${(bytes / 1e6 / seconds[Math.floor(runs / 2)]).toFixed(1)} MB/s`);
    ' "$file" "$runs")
    echo "$node"
    compare json MB/s "$(figure json_parse <<<"$ours")" node "$(figure node <<<"$node")"
    compare json-kept MB/s "$(figure json_parse <<<"$kept")" node "$(figure node <<<"$node")"
}

# 1 GiB from a loopback origin through the IPv4 proxy beside the same download straight from it.
bench_proxy() {
    build_targets proxy
    local out
    out=$("$build/bench/proxy" $((1 << 30)) "$runs")
    echo "$out"
    compare proxy MB/s "$(figure proxy <<<"$out")" direct "$(figure direct <<<"$out")"
}

main() {
    local names=("$@")
    if ((${#names[@]} == 0)); then
        mapfile -t names < <(declare -F | sed -n 's/^declare -f bench_//p')
    fi
    for name in "${names[@]}"; do
        if ! declare -F "bench_$name" >/dev/null; then
            echo "bench/run.sh: unknown benchmark '$name' (known: $(declare -F | sed -n 's/^declare -f bench_//p' | tr '\n' ' '))" >&2
            exit 2
        fi
        "bench_$name"
    done
}

main "$@"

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
started=()  # processes a benchmark started, stopped at the end whatever happens
stop_started() {
    local pid
    for pid in "${started[@]}"; do
        kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    started=()
}
trap 'stop_started; rm -rf "$work"' EXIT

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

# Waits for a line starting with "$2 " in file $1 written by process $3; prints the rest of the line.
first_line_value() {
    local file=$1 prefix=$2 pid=$3 value
    for _ in $(seq 600); do
        value=$(sed -n "s/^$prefix //p" "$file" | head -n 1)
        if [[ -n $value ]]; then
            echo "$value"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "bench/run.sh: no $prefix line from $(basename "$file" .out)" >&2
    cat "$file" >&2
    return 1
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

# The movie list of scenario bench-large (100,000 items) served by the fake services: fetched and
# ingested by the catalogue cache, and from memory, beside node's JSON.parse plus a map of each
# item to a plain object on the same bytes; the cached list's memory; catalogue pages on it for
# every sort and filter, then on a list of 600,000, beside the pages without the order cache.
bench_catalog() {
    build_targets catalog vornex-fake-services
    echo "load before: $(uptime)"
    "$build/vornex-fake-services" --scenario "$root/tools/fake-services/scenarios/bench-large.json" --port 0 \
        >"$work/fake.out" 2>&1 &
    local fake=$!
    started+=("$fake")
    local base
    base=$(first_line_value "$work/fake.out" READY "$fake")
    local ours node kind
    ours=$("$build/bench/catalog" "$base" "$work" "$runs")
    stop_started
    echo "$ours"
    # The same mapping in Node for each list shape: JSON.parse, then one object per item.
    for kind in live movie series; do
        node=$(node -e '
            const fs = require("fs");
            const [file, runs, kind] = [process.argv[1], Number(process.argv[2]), process.argv[3]];
            const text = fs.readFileSync(file, "utf8");
            const bytes = fs.statSync(file).size;
            const idKey = kind === "series" ? "series_id" : "stream_id";
            const str = (v) => (v === undefined || v === null ? "" : String(v));
            const first = (item, keys) => {
                for (const key of keys) {
                    const text = str(item[key]);
                    if (text !== "" && text !== "0") return text;
                }
                return "";
            };
            const toMedia = (item) => ({
                id: str(item[idKey]),
                name: str(item.name),
                kind,
                categories: [...new Set([item.category_id, ...(Array.isArray(item.category_ids) ? item.category_ids : [])]
                    .map(str).filter((id) => id !== ""))],
                cover: str(item.stream_icon) || str(item.cover),
                extension: str(item.container_extension) || "mp4",
                year: first(item, ["year", "releaseDate", "release_date", "releasedate"]),
                rating: first(item, ["rating", "rating_5based"]),
                archive: parseInt(str(item.tv_archive_duration), 10) || 0,
                added: parseInt(first(item, ["added", "last_modified"]), 10) || 0,
                cast: first(item, ["cast", "actors"]),
                plot: first(item, ["plot", "description"]),
                genre: str(item.genre),
                epg_channel_id: str(item.epg_channel_id),
            });
            // A small answer read several times per sample, as bench/catalog reads it.
            const reads = Math.max(1, Math.floor(16e6 / bytes));
            const seconds = [];
            let items = 0;
            for (let run = 0; run < runs; run++) {
                const lists = [];
                const start = process.hrtime.bigint();
                for (let read = 0; read < reads; read++) lists.push(JSON.parse(text).map(toMedia));
                seconds.push(Number(process.hrtime.bigint() - start) / 1e9);
                items = lists[0].length;
            }
            seconds.sort((a, b) => a - b);
            const median = seconds[Math.floor(runs / 2)];
            console.log(`node: ${(bytes * reads / 1e6 / median).toFixed(1)} MB/s ${(items * reads / median).toFixed(0)} items/s`);
        ' "$work/$kind.json" "$runs" "$kind")
        echo "$kind $node"
        [[ $kind == movie ]] && compare ingest MB/s "$(figure catalog_ingest <<<"$ours")" node "$(figure node <<<"$node")"
        compare "ingest-$kind" MB/s "$(figure "ingest_only_$kind" <<<"$ours")" node "$(figure node <<<"$node")"
    done
    printf '%-12s %s x JSON size (goal: under 1.5)\n' list-memory "$(figure list_memory <<<"$ours")"
    echo "pages at 100,000 items (goal: first page under 10 ms, every next page under 5 ms):"
    page_table <<<"$ours"

    # The same pages on a list of 600,000 movies, fetched once.
    printf '%s\n' '{"ranges": [{"id": "1", "name": "Gamme", "connection": {"url": "{base}/prov/large", "client_token": "t"}}],' \
        '"providers": [{"name": "large"}], "accounts": [{"username": "bench", "password": "bench"}],' \
        '"catalog": {"generate": {"movie": 600000, "categories": 60, "seed": 42}}}' >"$work/huge.json"
    "$build/vornex-fake-services" --scenario "$work/huge.json" --port 0 >"$work/fake-huge.out" 2>&1 &
    fake=$!
    started+=("$fake")
    base=$(first_line_value "$work/fake-huge.out" READY "$fake")
    ours=$("$build/bench/catalog" "$base" "$work" 1 pages)
    stop_started
    echo "pages at 600,000 items (goal: first page under 30 ms):"
    page_table <<<"$ours"
    echo "load after: $(uptime)"
}

# The page lines of the catalog benchmark as a table: through the catalogue method (first, next),
# then the listing's next page from the kept order beside the order made afresh.
page_table() {
    awk -F'[:,;() ]+' '/^page_/ {
        sub(/^page_/, "", $1)
        printf "  %-12s first %8s ms  next %6s ms   listing next %7s ms  uncached %8s ms  ratio %s  (%s groups)\n",
            $1, $3, $6, $10, $13, ($13 > 0 ? sprintf("%.4f", $10 / $13) : "n/a"), $15
    }'
}

# Six page-like clients call the headless player for SOAK_SECONDS (default 600) with a mix of every
# kind of call while one switches accounts: every SOAK_REPORT seconds (default 30) the player's
# memory, threads, descriptors and the calls' p50 and p99; then every distinct error text.
bench_soak() {
    build_targets soak vornex-headless vornex-fake-services vornex-fake-media
    start_headless "$root/tools/fake-services/scenarios/test.json"
    echo "load before: $(uptime)"
    "$build/bench/soak" "$headless_origin" "$headless_cookie" "$headless_pid" "${SOAK_SECONDS:-600}" \
        "${SOAK_CLIENTS:-6}" "${SOAK_REPORT:-30}"
    echo "load after: $(uptime)"
    stop_started
}

# Installs the Debian packages named as package:command whose command is missing.
need_packages() {
    local entry missing=()
    for entry in "$@"; do
        command -v "${entry#*:}" >/dev/null || missing+=("${entry%%:*}")
    done
    ((${#missing[@]} == 0)) && return 0
    echo "installing ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; exit 1; }
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# One wrk run; prints "<requests/s> <p99 in ms>" and fails when an answer was not a success.
wrk_run() {
    local connections=$1 seconds=$2
    shift 2
    local out
    out=$(wrk -t2 -c"$connections" -d"${seconds}s" --latency "$@")
    if grep -q 'Non-2xx' <<<"$out"; then
        echo "bench/run.sh: answers other than success:" >&2
        echo "$out" >&2
        return 1
    fi
    awk '/^Requests\/sec:/ { rps = $2 }
         $1 == "99%" { v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v);
                       p99 = v * (unit == "us" ? 0.001 : unit == "s" ? 1000 : 1) }
         END { printf "%s %.3f\n", rps, p99 }' <<<"$out"
}

rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

# Starts the fake services on scenario file $1 and the headless player on their panel, then spends
# the launch address; sets fake_base, headless_pid, headless_origin and headless_cookie.
start_headless() {
    mkdir -p "$work/home/data" "$work/config"
    "$build/vornex-fake-services" --scenario "$1" --port 0 >"$work/fake.out" 2>&1 &
    local fake=$!
    started+=("$fake")
    fake_base=$(first_line_value "$work/fake.out" READY "$fake")
    HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_RUNTIME_DIR='' VORNEX_CONFIG_DIR=$work/config \
        VORNEX_PANEL_URL=$fake_base/VORNEX/VORNEX-TV-RORIDU/index.php VORNEX_IP_ECHO_URL=$fake_base/ip-echo \
        VORNEX_DIRECTORY_URL=$fake_base VORNEX_SPEEDTEST_URL=$fake_base "$build/vornex-headless" \
        >"$work/headless.out" 2>&1 &
    headless_pid=$!
    started+=("$headless_pid")
    local launch
    launch=$(first_line_value "$work/headless.out" LAUNCH "$headless_pid")
    # The handshake spends the launch address and gives the page's cookie.
    headless_origin=${launch%%/\?*}
    headless_cookie=$(curl -sS -o /dev/null -D - "$launch" | sed -n 's/^Set-Cookie: vornex_local=\([0-9a-f]*\);.*/\1/p')
    [[ -n $headless_cookie ]] || { echo "bench/run.sh: the launch handshake gave no cookie" >&2; exit 1; }
}

# One remote call of the page to the headless player; prints the answer, fails on an error answer.
rpc() {
    local answer
    answer=$(curl -sS -X POST -H 'Content-Type: application/json' -H "Origin: $headless_origin" \
        -H "Cookie: vornex_local=$headless_cookie" --data "{\"method\":\"$1\",\"args\":${2:-{\}}}" \
        "$headless_origin/rpc")
    if [[ $answer != '{"result"'* ]]; then
        echo "bench/run.sh: $1 answered $answer" >&2
        return 1
    fi
    echo "$answer"
}

# CPU time (user + system, in clock ticks) of process $1.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The page's "boot" call through the loopback server beside nginx serving its answer as a file,
# with the same headers, from as many worker processes as the server has worker threads, under wrk
# at 8 and 64 kept-alive connections in the same run; then the player's resident memory through a
# minute at 64 connections, and at rest after it.
bench_rpc() {
    need_packages nginx-light:nginx wrk:wrk
    build_targets vornex-headless vornex-fake-services
    local seconds=${RPC_SECONDS:-10}
    # HttpListener::Limits::workers, the loopback server's worker threads.
    local workers=${RPC_WORKERS:-4}

    start_headless "$root/tests/e2e/scenario.json"
    local player=$headless_pid origin=$headless_origin cookie=$headless_cookie

    local port
    port=$(free_port)
    mkdir -p "$work/www"
    # The same body; nginx adds the same headers (see nginx.conf) beside its own Server, Date,
    # ETag and Last-Modified.
    rpc boot | tr -d '\n' >"$work/www/boot.json"
    # nginx's workers run as nobody: they may pass through the work folder and read the file only.
    chmod 711 "$work"
    chmod 755 "$work/www"
    chmod 644 "$work/www/boot.json"
    sed -e "s|@WORK@|$work|g" -e "s|@PORT@|$port|g" -e "s|@WORKERS@|$workers|g" \
        "$root/bench/rpc/nginx.conf" >"$work/nginx.conf"
    nginx -c "$work/nginx.conf" -p "$work" >"$work/nginx.out" 2>&1 &
    started+=($!)
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$port/boot.json" && break
        sleep 0.1
    done
    printf '%-12s ours %s bytes, nginx %s bytes\n' answer \
        "$(curl -s -D - -o /dev/null -X POST -H "Origin: $origin" -H "Cookie: vornex_local=$cookie" \
            --data '{"method":"boot","args":{}}' "$origin/rpc" | wc -c)+$(wc -c <"$work/www/boot.json")" \
        "$(curl -s -D - -o /dev/null "http://127.0.0.1:$port/boot.json" | wc -c)+$(wc -c <"$work/www/boot.json")"

    export VORNEX_ORIGIN=$origin VORNEX_COOKIE=$cookie
    local connections nginx_run ours_run
    echo "load: $(uptime)"
    for connections in 8 64; do
        nginx_run=$(wrk_run "$connections" "$seconds" -s "$root/bench/rpc/file.lua" "http://127.0.0.1:$port/boot.json")
        ours_run=$(wrk_run "$connections" "$seconds" -s "$root/bench/rpc/boot.lua" "$origin/rpc")
        compare "boot-c$connections" req/s "${ours_run% *}" nginx "${nginx_run% *}"
        compare "p99-c$connections" ms "${ours_run#* }" nginx "${nginx_run#* }"
    done
    echo "goal: req/s ratio 1.0 or more, p99 ratio 1.2 or less"
    echo "load: $(uptime)"

    local start peak end sample
    start=$(rss_mb "$player")
    peak=$start
    wrk -t2 -c64 -d60s -s "$root/bench/rpc/boot.lua" "$origin/rpc" >"$work/wrk-memory.out" &
    local load=$!
    while kill -0 "$load" 2>/dev/null; do
        sample=$(rss_mb "$player")
        peak=$(awk -v a="$peak" -v b="$sample" 'BEGIN { print (b > a ? b : a) }')
        sleep 1
    done
    wait "$load"
    end=$(rss_mb "$player")
    sleep 5
    printf '%-12s start %s MB, peak %s MB, end %s MB, idle after %s MB (goal: within 20 MB of start)\n' \
        memory "$start" "$peak" "$end" "$(rss_mb "$player")"
    grep -E 'Requests/sec' "$work/wrk-memory.out" | sed 's/^/memory run  /'
    stop_started
}

# player.state through the loopback server while a movie plays, beside boot on the same server, under
# wrk at 8 connections; then the player's CPU share while the page polls every 750 ms, with the
# movie playing (decoding included) and with nothing playing.
bench_state() {
    need_packages wrk:wrk
    build_targets vornex-headless vornex-fake-services vornex-fake-media
    local seconds=${STATE_SECONDS:-10} polls=${STATE_POLLS:-20}
    start_headless "$root/tools/fake-services/scenarios/test.json"
    rpc login '{"server_id":"1","username":"alice","password":"secret"}' >/dev/null
    rpc catalog '{"kind":"movie"}' >/dev/null
    rpc play '{"kind":"movie","id":"501","resume":"no"}' >/dev/null
    for _ in $(seq 100); do
        rpc player.state | grep -q '"playing":true' && break
        sleep 0.1
    done
    rpc player.state | grep -q '"playing":true' || { echo "bench/run.sh: the movie did not start" >&2; exit 1; }

    export VORNEX_ORIGIN=$headless_origin VORNEX_COOKIE=$headless_cookie
    local state_run boot_run
    state_run=$(wrk_run 8 "$seconds" -s "$root/bench/rpc/state.lua" "$headless_origin/rpc")
    boot_run=$(wrk_run 8 "$seconds" -s "$root/bench/rpc/boot.lua" "$headless_origin/rpc")
    compare state-c8 req/s "${state_run% *}" boot "${boot_run% *}"
    compare p99-c8 ms "${state_run#* }" boot "${boot_run#* }"

    local label hz before after started_at
    hz=$(getconf CLK_TCK)
    for label in playing idle; do
        [[ $label == idle ]] && rpc player.stop >/dev/null
        before=$(cpu_ticks "$headless_pid")
        started_at=$(date +%s.%N)
        for _ in $(seq "$polls"); do
            rpc player.state >/dev/null
            sleep 0.75
        done
        after=$(cpu_ticks "$headless_pid")
        printf '%-12s %s %% of one core while the page polls every 750 ms\n' "cpu-$label" \
            "$(awk -v t=$((after - before)) -v hz="$hz" -v from="$started_at" -v to="$(date +%s.%N)" \
                'BEGIN { printf "%.2f", 100 * t / hz / (to - from) }')"
    done
    echo "load: $(uptime)"
    stop_started
}

# Starts the fake services on a scenario of tools/fake-services/scenarios; sets fake_pid and fake_base.
start_fake_scenario() {
    local ready=$work/fake-$1.out
    "$build/vornex-fake-services" --scenario "$root/tools/fake-services/scenarios/$1.json" --port 0 >"$ready" 2>&1 &
    fake_pid=$!
    fake_base=""
    for _ in $(seq 600); do
        fake_base=$(sed -n 's/^READY //p' "$ready" | head -n 1)
        [[ -n $fake_base ]] && return 0
        sleep 0.1
    done
    kill "$fake_pid" 2>/dev/null
    echo "bench/run.sh: the fake services did not start on $1" >&2
    cat "$ready" >&2
    exit 1
}

# The day's programmes over 500 French and Belgian channels whose guides each answer after 20 ms
# (scenario bench-programs): fetched four at a time, then from the cache, beside the ideal of
# (channels / 4) x latency.
bench_programs() {
    build_targets programs vornex-fake-services
    start_fake_scenario bench-programs
    local out
    out=$("$build/bench/programs" "$fake_base" 500 20 "$((runs < 5 ? runs : 5))") || { kill "$fake_pid"; exit 1; }
    kill "$fake_pid"
    wait "$fake_pid" 2>/dev/null || true
    echo "$out"
    compare programs ms "$(figure programs_cold <<<"$out")" ideal "$(figure ideal <<<"$out")"
    printf '%-12s %s ms from the guide cache\n' programs-again "$(figure programs_cached <<<"$out")"
}

# A provider guide of 1,000,000 programmes (118 MB) for every channel, asked for four channels in
# turn: the peak and resident memory after each, and what stays (GUIDE_ENTRIES to change the size).
bench_guide() {
    build_targets hostile vornex-fake-services
    start_fake_scenario bench-programs
    started+=("$fake_pid")
    echo "load before: $(uptime)"
    "$build/bench/hostile" guide "$fake_base" "${GUIDE_ENTRIES:-1000000}"
    echo "load after: $(uptime)"
    stop_started
}

# A movie list of one item whose name is 200 MB long (HUGE_BYTES to change it) fetched by the
# catalogue cache: the peak and resident memory beside the answer's size.
bench_huge_catalog() {
    build_targets hostile vornex-fake-services
    start_fake_scenario bench-programs
    started+=("$fake_pid")
    echo "load before: $(uptime)"
    "$build/bench/hostile" catalog "$fake_base" "${HUGE_BYTES:-200000000}"
    echo "load after: $(uptime)"
    stop_started
}

# Synchronisation of 10,000 family records (favourites and resume points of three members) by an
# account that never synchronised, beside the minimum of records / 25 exchanges; a run makes at most
# 120 exchanges, so the first synchronisation takes several runs. Then a run with nothing changed,
# and one change of the vault so filled beside the same bytes written to disk by a crash-safe
# replacement (write, fsync, rename, fsync of the folder) and by a plain write and fsync.
bench_sync() {
    build_targets sync vornex-fake-services
    start_fake_scenario bench-programs
    started+=("$fake_pid")
    local out
    echo "load before: $(uptime)"
    out=$("$build/bench/sync" "$fake_base" "${SYNC_RECORDS:-10000}")
    echo "load after: $(uptime)"
    echo "$out"
    compare vault-change ms "$(figure vault_change <<<"$out")" replace \
        "$(figure replace_baseline <<<"$out")"
    compare vault-change ms "$(figure vault_change <<<"$out")" write \
        "$(sed -n 's/.*write_baseline: \([0-9.]*\).*/\1/p' <<<"$out")"
    stop_started
}

# A 20 Mbit/s live channel of the fake services (padded with null packets) recorded for 60 s by the
# timeshift buffer while a reader follows the live edge, beside curl writing the same stream to a file.
bench_dvr() {
    build_targets dvr vornex-fake-services
    local seconds=${DVR_SECONDS:-60}
    export VORNEX_FAKE_LIVE_BITRATE=20000000
    start_fake_scenario test
    unset VORNEX_FAKE_LIVE_BITRATE
    started+=("$fake_pid")
    local url=$fake_base/prov/main/live/alice/secret/11.ts out user sys bytes
    echo "load before: $(uptime)"
    out=$("$build/bench/dvr" "$url" "$seconds")
    echo "$out"
    /usr/bin/time -f '%U %S' -o "$work/curl.time" curl -s -o "$work/curl.ts" --max-time "$seconds" "$url" || true
    read -r user sys < <(tail -n 1 "$work/curl.time")
    bytes=$(stat -c %s "$work/curl.ts")
    echo "load after: $(uptime)"
    printf 'curl: %.1f MB in %s s, %.2f %% of one core\n' "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$seconds" \
        "$(awk -v u="$user" -v s="$sys" -v t="$seconds" 'BEGIN { print 100 * (u + s) / t }')"
    compare dvr-cpu % "$(sed -n 's/^recorder_cpu: \([0-9.]*\).*/\1/p' <<<"$out")" curl \
        "$(awk -v u="$user" -v s="$sys" -v t="$seconds" 'BEGIN { printf "%.2f", 100 * (u + s) / t }')"
    stop_started
}

now_ms() { date +%s%3N; }

# Polls player.state every 100 ms until it matches the extended regular expression $1, at most $2
# seconds; prints the last answer and fails when it never matched.
poll_state() {
    local pattern=$1 limit=$2 answer end=$(($(now_ms) + $2 * 1000))
    while :; do
        answer=$(rpc player.state)
        if grep -Eq "$pattern" <<<"$answer"; then
            echo "$answer"
            return 0
        fi
        (($(now_ms) < end)) || { echo "bench/run.sh: no state /$pattern/ in ${limit} s: $answer" >&2; return 1; }
        sleep 0.1
    done
}

state_time() { sed -n 's/.*"time":\([0-9-]*\).*/\1/p' <<<"$1"; }

# Waits until the position in player.state moves past where it is now, while playing.
wait_advancing() {
    local from answer
    from=$(state_time "$(rpc player.state)")
    for _ in $(seq 300); do
        answer=$(rpc player.state)
        if grep -q '"playing":true' <<<"$answer" && grep -q '"error":false' <<<"$answer" &&
            (($(state_time "$answer") > from)); then
            return 0
        fi
        sleep 0.1
    done
    echo "bench/run.sh: the position never moved: $answer" >&2
    return 1
}

control() { curl -sS -X POST -H 'Content-Type: application/json' --data "$2" "$fake_base/_control/$1" >/dev/null; }

# Fault ($1 a function) to time advancing again, with player.recover called once at the first
# error as the page does. Prints milliseconds from the fault to: the position moving again, the
# error, the answer of player.recover; then how long the position stood still (the frozen picture:
# a cut channel first plays out what the player had buffered).
timed_recovery() {
    local started end answer time last=none still failed recovered
    started=$(now_ms)
    still=$started
    end=$((started + 60000))
    "$1"
    while :; do
        answer=$(rpc player.state)
        time=$(state_time "$answer")
        if [[ $time != "$last" ]]; then
            last=$time
            still=$(now_ms)
        fi
        grep -q '"error":true' <<<"$answer" && break
        (($(now_ms) < end)) || { echo "bench/run.sh: no error in 60 s: $answer" >&2; return 1; }
        sleep 0.1
    done
    failed=$(now_ms)
    rpc player.recover >/dev/null
    recovered=$(now_ms)
    wait_advancing
    echo "$(($(now_ms) - started)) $((failed - started)) $((recovered - started)) $(($(now_ms) - still))"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The median of field $1 of the lines in the array named $2.
column() {
    local -n lines=$2
    printf '%s\n' "${lines[@]}" | cut -d' ' -f"$1" | median
}

recovery_sign_in() {
    control reset '{}'
    rpc login "{\"server_id\":\"$1\",\"username\":\"alice\",\"password\":\"pw\"}" >/dev/null
    rpc catalog '{"kind":"live"}' >/dev/null
    rpc player.layout '{"width":640,"height":360,"visible":true}' >/dev/null
}
recovery_play_channel() {
    rpc play '{"kind":"live","id":"21"}' >/dev/null
    wait_advancing
}
playing_channel() { sed -n 's/.*"id":"\([0-9]*\)".*/\1/p' <<<"$(rpc player.state)"; }
cut_channel() { control live "{\"channel\":\"$(playing_channel)\",\"mode\":\"cut\"}"; }
stall_channel() { control live "{\"channel\":\"$(playing_channel)\",\"mode\":\"stall\"}"; }
cut_main_route() {
    control faults '{"match":{"provider":"main"},"status":503}'
    cut_channel
}

# A fault the recorder heals by itself ($1 a function): no error reaches player.state. Polls for
# 10 s and prints milliseconds from the fault to the position moving again after its longest
# standstill, then that standstill (the frozen picture; 0 when the position never stood still
# between two polls).
timed_heal() {
    local started answer time last=none still polled frozen=0 moved=0 now end
    started=$(now_ms)
    still=$started
    polled=$started
    end=$((started + 10000))
    "$1"
    while (($(now_ms) < end)); do
        answer=$(rpc player.state)
        grep -q '"error":true' <<<"$answer" && { echo "bench/run.sh: the page saw an error: $answer" >&2; return 1; }
        time=$(state_time "$answer")
        now=$(now_ms)
        if [[ $time != "$last" ]]; then
            # Still since the last change, less the one poll any moving position takes.
            if [[ $last != none ]] && ((now - still - (now - polled) > frozen)); then
                frozen=$((now - still - (now - polled)))
                moved=$((now - started))
            fi
            last=$time
            still=$now
        fi
        polled=$now
        sleep 0.1
    done
    echo "$moved $frozen"
}

# For each rung of recovery of a live channel, the time from the fault to the position moving again
# in player.state and how long the picture stood still, median of RECOVERY_RUNS (default 5), with
# the headless player on scenario "recovery". The first rung, a cut or a stall of the provider's
# connection, is healed by the recorder in place (a stall is told after 3 s of silence); the other
# rungs come with a second cut within the minute: the player reports it and player.recover moves to
# the backup route (failover) or to the HD version (quality).
bench_recovery() {
    build_targets vornex-headless vornex-fake-services vornex-fake-media
    local repeats=${RECOVERY_RUNS:-5} rung run times
    start_headless "$root/tools/fake-services/scenarios/recovery.json"
    echo "load before: $(uptime)"
    for rung in cut stall failover quality; do
        times=()
        for run in $(seq "$repeats"); do
            case $rung in
            cut | stall)
                recovery_sign_in 1
                recovery_play_channel
                times+=("$(timed_heal "${rung}_channel")")
                ;;
            failover | quality)
                # The second failure within a minute: the recorder healed the first one.
                recovery_sign_in "$([[ $rung == failover ]] && echo 1 || echo 2)"
                recovery_play_channel
                timed_heal cut_channel >/dev/null
                local line
                line=$(timed_recovery "$([[ $rung == failover ]] && echo cut_main_route || echo cut_channel)")
                times+=("$(cut -d' ' -f1 <<<"$line") $(cut -d' ' -f4 <<<"$line")")
                ;;
            esac
        done
        printf '%-17s median %6s ms to moving again; picture frozen %6s ms (%s runs: %s)\n' \
            "recovery-$rung" "$(column 1 times)" "$(column 2 times)" "$repeats" \
            "$(printf '%s ' "${times[@]%% *}")"
    done
    echo "goal: frozen at most 1000 ms on a cut; the other rungs moving again within 5000 ms of the fault"
    echo "load after: $(uptime)"
    stop_started
}

# The speed test of the headless player (5,000,000 bytes from the fake's download endpoint) beside
# curl downloading the same bytes from the same endpoint, alternately, median of RUNS each: at full
# loopback speed, then with the fake pacing its answer at 100 Mbit/s.
bench_speed() {
    build_targets vornex-headless vornex-fake-services
    start_headless "$root/tools/fake-services/scenarios/test.json"
    echo "load before: $(uptime)"
    local pace label answer ours curl_lines ours_lines
    for pace in 0 12500000; do
        control outside "{\"speed_bytes_per_second\":$pace}"
        ours_lines=()
        curl_lines=()
        for _ in $(seq "$runs"); do
            answer=$(rpc speed)
            ours_lines+=("$(sed -n 's/.*"mbps":\([0-9.e+-]*\).*/\1/p' <<<"$answer")")
            curl_lines+=("$(curl -sS -o /dev/null -w '%{size_download} %{time_total}\n' "$fake_base/__down?bytes=5000000" |
                awk '{ printf "%.1f", $1 * 8 / $2 / 1e6 }')")
        done
        label=$([[ $pace == 0 ]] && echo speed-full || echo speed-100)
        ours=$(printf '%s\n' "${ours_lines[@]}" | median)
        compare "$label" Mbit/s "$(awk -v v="$ours" 'BEGIN { printf "%.1f", v }')" curl \
            "$(printf '%s\n' "${curl_lines[@]}" | median)"
    done
    echo "load after: $(uptime)"
}

# Ten zaps between two live channels of the fake services (paced in real time): the time from
# asking for a channel to its position moving, through the timeshift buffer beside the same
# channels straight from the provider's address, alternating in one run.
bench_zap() {
    build_targets zap vornex-fake-services vornex-fake-media
    start_fake_scenario test
    started+=("$fake_pid")
    local out live=$fake_base/prov/main/live/alice/secret
    echo "load before: $(uptime)"
    out=$("$build/bench/zap" "$live/11.ts" "$live/12.ts" "${ZAPS:-10}")
    echo "$out"
    echo "load after: $(uptime)"
    compare zap s "$(figure zap_buffer <<<"$out")" provider "$(figure zap_provider <<<"$out")"
    echo "goal: at most 1.0 s through the buffer (bench/run.sh zap-window: the picture moving in the window)"
    stop_started
}

# The same zaps in the desktop window under Xvfb, beside the headless figure of the same run: the
# first new picture on screen and in libVLC, the black time before it and the longest freeze in
# the 10 s after it (bench/zap_window.cpp).
bench_zap-window() {
    need_packages xvfb:xvfb-run xauth:xauth
    build_targets zap zap_window vornex-fake-services vornex-fake-media
    start_fake_scenario test
    started+=("$fake_pid")
    local headless window live=$fake_base/prov/main/live/alice/secret
    echo "load before: $(uptime)"
    headless=$("$build/bench/zap" "$live/11.ts" "$live/12.ts" "${ZAPS:-10}")
    window=$(xvfb-run -a -s "-screen 0 1280x720x24" "$build/bench/zap_window" "$live/11.ts" "$live/12.ts" \
        "${ZAPS:-10}" 2>"$work/zap_window.err") || { cat "$work/zap_window.err" >&2; exit 1; }
    echo "load after: $(uptime)"
    grep -v '^zap_' <<<"$window"
    grep '^zap_window' <<<"$window"
    compare zap-window s "$(figure zap_window_moving_screen <<<"$window")" headless "$(figure zap_buffer <<<"$headless")"
    echo "goal: at most 1.0 s to the new picture, no black, no freeze over 200 ms"
    stop_started
}

# Entering "Films" in headless Chromium on a folder of 100,000 movies beside one of 100: the time to
# the first posters on screen (the core's catalogue cache cold, then warm) and the frame times while
# scrolling one screen per frame to the end.
bench_ui() {
    build_targets vornex-headless vornex-fake-services
    echo "load before: $(uptime)"
    VORNEX_BUILD_DIR=$build node "$root/bench/ui/films.js" 100 100000
    echo "load after: $(uptime)"
}

# The libFuzzer targets (ASan and UBSan) for FUZZ_SECONDS each (default 180), one after another:
# the timeshift packets, the JSON reader, the call envelope, the URL parser, the local server's
# requests. A finding stops the run with its input in bench-fuzz-artifacts/.
bench_fuzz() {
    local targets=(ts_packets_fuzz json_fuzz rpc_envelope_fuzz url_fuzz local_request_fuzz) target dict
    build_targets "${targets[@]}"
    local artifacts=$root/bench-fuzz-artifacts
    mkdir -p "$artifacts"
    echo "load before: $(uptime)"
    for target in "${targets[@]}"; do
        dict=()
        case $target in
        url_fuzz) dict=(-dict="$root/tests/fuzz/url.dict") ;;
        local_request_fuzz) dict=(-dict="$root/tests/fuzz/http.dict") ;;
        esac
        "$build/tests/fuzz/$target" -max_total_time="${FUZZ_SECONDS:-180}" -max_len=4096 "${dict[@]}" \
            -artifact_prefix="$artifacts/$target-" >"$work/$target.log" 2>&1 ||
            { tail -40 "$work/$target.log" >&2; exit 1; }
        printf '%-20s %s\n' "$target" "$(grep -E '^Done [0-9]+ runs' "$work/$target.log")"
    done
    rmdir "$artifacts" 2>/dev/null || true
    echo "load after: $(uptime)"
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

#!/usr/bin/env bash
# Open recordings: what it costs that their lines exist only as per-frame
# boxes in the recent database.
#
# 1. bench_open_placement: one open recording of an hour (1800 frames, one
#    every 2 seconds, 80 boxes each) placed in memory, and loaded from a
#    recent database and placed, as the first statement that needs it does.
#    Target: loaded and placed in under 100 ms.
# 2. Whole-process times of a full-text query and of a full listing over
#    five such recordings (their texts sentences of the synthetic
#    vocabulary) while they are open, beside the same statements over the
#    same five recordings sealed by the recorder library from the same
#    frames (bench_open_stores writes both folders), side by side in one
#    hyperfine run each. Both must give the same rows first.
#    Target: the open recordings within 3x of the sealed ones.
# CPU time (user + system) is printed beside the medians: on a shared
# machine it is steadier than the time on the clock.
set -euo pipefail
build=${KESTRIN_BUILD:-build}
stores=${KESTRIN_BENCH_STORES:-build/bench-stores}
runs=${KESTRIN_BENCH_RUNS:-10}
folder="$stores/open-hours"
query="$build/KestrinQuery"
mkdir -p "$stores"

source "$(dirname "$0")/programs.bash"

json=$(mktemp)
trap 'rm -f "$json"' EXIT
summary=()

echo "-- one recording of an hour: placement alone, and loading and placing (bench_open_placement)"
"$(program bench_open_placement)" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json
summary+=("$(python3 - "$json" <<'EOF'
import json, sys
medians = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
place, load = medians["BM_PlaceAnHour"], medians["BM_LoadAndPlaceAnHour"]
print("one hour placed: %.1f ms (cpu %.1f ms); loaded and placed: %.1f ms (cpu %.1f ms) (target 100 ms: %s)"
      % (place["real_time"], place["cpu_time"], load["real_time"], load["cpu_time"],
         "met" if load["real_time"] < 100 else "MISSED"))
EOF
)")

if [ ! -f "$folder/open/kestrin.sqlite" ] || [ ! -f "$folder/sealed/kestrin.sqlite" ]; then
  "$(program bench_open_stores)" "$folder"
fi

# The same rows over either folder: sums over every row (boxes left out:
# an open sighting keeps its box unrounded, a sealed one in box units).
check() {
  local sums="SELECT count(*), sum(segment_id), sum(line), sum(rowid & 4294967295), sum(length(text)),"
  sums+=" sum(CAST(start AS INTEGER)), sum(CAST(\"end\" AS INTEGER)) FROM ($1)"
  local a b
  a=$("$query" --storage "$folder/open" --sql "$sums" | tail -n 1)
  b=$("$query" --storage "$folder/sealed" --sql "$sums" | tail -n 1)
  if [ "$a" != "$b" ]; then
    printf 'DIFFERENT ANSWERS for %s:\n  open   %s\n  sealed %s\n' "$1" "$a" "$b" >&2
    exit 1
  fi
  echo "  same rows: ${a%%$'\t'*}"
}

compare() {
  local name="$1" sql="$2"
  echo "-- $name over 5 recordings of an hour: $sql"
  check "$sql"
  local quoted=${sql//\"/\\\"}
  hyperfine --warmup 1 --min-runs "$runs" -N --export-json "$json" \
    -n open "$query --storage $folder/open --max-rows -1 --sql \"$quoted\"" \
    -n sealed "$query --storage $folder/sealed --max-rows -1 --sql \"$quoted\""
  summary+=("$(python3 - "$json" "$name" <<'EOF'
import json, sys
opened, sealed = json.load(open(sys.argv[1]))["results"]
ratio = opened["median"] / sealed["median"]
cpu = lambda r: (r["user"] + r["system"]) * 1e3
print("%s: open %.1f ms, sealed %.1f ms: %.2fx (target 3x: %s); cpu %.0f / %.0f ms: %.2fx"
      % (sys.argv[2], opened["median"] * 1e3, sealed["median"] * 1e3, ratio, "met" if ratio <= 3 else "MISSED",
         cpu(opened), cpu(sealed), cpu(opened) / cpu(sealed)))
EOF
)")
}
compare "query" "SELECT segment_id, line, start, text FROM screen_text WHERE query = 'invoice'"
compare "full listing" "SELECT segment_id, line, start, \"end\", text, x, y, w, h FROM screen_text"

echo "Open recordings, median times (and cpu: user + system, means):"
printf '  %s\n' "${summary[@]}"

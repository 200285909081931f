#!/usr/bin/env bash
# Open recordings: what it costs that their lines exist only as per-frame
# boxes in the recent database.
#
# Every measure is taken twice, on recordings whose boxes are steady (a box
# keeps its exact place until its text changes or the screen scrolls, as
# when the same pixels are read the same way) and on jittery ones (every box
# a little off in every frame: no frame text can refer to its base, the
# worst case); see bench/HourOfFrames.h. The targets are judged on the steady
# recordings; the jittery figures show the worst case beside them.
#
# 1. bench_open_placement: one open recording of an hour (1800 frames, one
#    every 2 seconds, 80 boxes each) placed in memory, and loaded from a
#    recent database and placed, as the first statement that needs it does.
#    Target: loaded and placed in under 100 ms.
# 2. Whole-process times of a full-text query and of a full listing over
#    five such recordings (their texts sentences of the synthetic
#    vocabulary) while they are open, beside the same statements over the
#    same five recordings sealed by the recorder library from the same
#    frames (bench_open_stores writes the folders), side by side in one
#    hyperfine run each. Both must give the same rows first.
#    Target: the open recordings within 3x of the sealed ones.
# CPU time (user + system) is printed beside the medians: on a shared
# machine it is steadier than the time on the clock.
set -euo pipefail
source "$(dirname "$0")/programs.bash"
runs=${KESTRIN_BENCH_RUNS:-10}
hours="$stores/open-hours-by-motion"

json=$(mktemp)
trap 'rm -f "$json"' EXIT
summary=()

echo "-- one recording of an hour: placement alone, and loading and placing (bench_open_placement)"
"$(program bench_open_placement)" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json
summary+=("$(python3 - "$json" <<'EOF'
import json, sys
medians = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
lines = []
for argument, motion in (("0", "steady"), ("1", "jittery")):
    place, load = medians["BM_PlaceAnHour/" + argument], medians["BM_LoadAndPlaceAnHour/" + argument]
    verdict = "worst case" if motion == "jittery" else "target 100 ms: " + ("met" if load["real_time"] < 100 else "MISSED")
    lines.append("%s: one hour placed: %.1f ms (cpu %.1f ms); loaded and placed: %.1f ms (cpu %.1f ms) (%s)"
                 % (motion, place["real_time"], place["cpu_time"], load["real_time"], load["cpu_time"], verdict))
print("\n  ".join(lines))
EOF
)")

if [ ! -f "$hours/steady/sealed/kestrin.sqlite" ] || [ ! -f "$hours/jittery/sealed/kestrin.sqlite" ]; then
  "$(program bench_open_stores)" "$hours"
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
verdict = "worst case" if sys.argv[2].startswith("jittery") else "target 3x: " + ("met" if ratio <= 3 else "MISSED")
print("%s: open %.1f ms, sealed %.1f ms: %.2fx (%s); cpu %.0f / %.0f ms: %.2fx"
      % (sys.argv[2], opened["median"] * 1e3, sealed["median"] * 1e3, ratio, verdict,
         cpu(opened), cpu(sealed), cpu(opened) / cpu(sealed)))
EOF
)")
}
for motion in steady jittery; do
  folder="$hours/$motion"
  compare "$motion, query" "SELECT segment_id, line, start, text FROM screen_text WHERE query = 'invoice'"
  compare "$motion, full listing" "SELECT segment_id, line, start, \"end\", text, x, y, w, h FROM screen_text"
done

echo "Open recordings, median times (and cpu: user + system, means):"
printf '  %s\n' "${summary[@]}"

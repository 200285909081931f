#!/usr/bin/env bash
# kestrin-mcp: what one warm handle saves over a process per question.
#
# 1. The warm server against KestrinQuery on the large sample store (2,400
#    recordings, 8 open): a client sends the same statement 50 times and its
#    median call latency is set against the median time of one KestrinQuery
#    process. Statements: SELECT 1; a rare word; a common word's latest 5
#    sightings; one recording; an hour's window. Both must give the same
#    answer first. Target: every warm call at most 1/5 of the process.
# 2. Open recordings (bench_open_stores' five steady hours): the warm
#    server's median for a word over the five hours while they are open,
#    against the same hours sealed (target 1.5x); then the same call right
#    after one frame was appended, each time (target 2x the warm unchanged
#    one).
set -euo pipefail
source "$(dirname "$0")/programs.bash"
calls=${KESTRIN_BENCH_CALLS:-50}
runs=${KESTRIN_BENCH_RUNS:-20}
large_store
hours="$stores/open-hours-by-motion/steady"
if [ ! -f "$hours/sealed/kestrin.sqlite" ]; then
  "$(program bench_open_stores)" "$stores/open-hours-by-motion"
fi
program bench_append_frames >/dev/null

# A made-up word of the synthetic vocabulary found on a handful of lines.
rare=$(sqlite3 -readonly "$store/kestrin.sqlite" "CREATE VIRTUAL TABLE temp.words USING fts5vocab(main, line_fts_0, 'row');
  SELECT term FROM temp.words WHERE doc BETWEEN 2 AND 4 AND length(term) >= 7 AND term GLOB '[a-z]*' ORDER BY term LIMIT 1")
hour=$("$query" --storage "$store" --sql "SELECT min(start) FROM screen_text WHERE segment_id = 1200" | tail -n 1)

spec=$(python3 - "$store" "$hours" "$rare" "$hour" "$calls" "$runs" <<'PY'
import json, sys
store, hours, rare, hour, calls, runs = sys.argv[1:]
hour = float(hour)
print(json.dumps({
    "process": {"store": store, "calls": int(calls), "runs": int(runs), "statements": [
        ["SELECT 1", "SELECT 1"],
        [f"a rare word ({rare})", f"SELECT segment_id, line, start, text FROM screen_text WHERE query = '{rare}'"],
        ["a common word, latest 5", "SELECT segment_id, line, start, text FROM screen_text WHERE query = 'invoice' "
                                    "ORDER BY start DESC LIMIT 5"],
        ["one recording", "SELECT line, start, text FROM screen_text WHERE segment_id = 1200"],
        ["an hour's window", f"SELECT segment_id, line, start, text FROM screen_text WHERE start >= {hour} "
                             f"AND start < {hour + 3600}"],
    ]},
    "open": {"open": hours + "/open", "sealed": hours + "/sealed", "segment": 5, "calls": int(calls),
             "appends": 20, "statement": "SELECT segment_id, line, start, text FROM screen_text WHERE query = 'invoice'"},
}))
PY
)
python3 "$(dirname "$0")/mcp_latency.py" "$build" "$spec"

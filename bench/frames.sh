#!/usr/bin/env bash
# The frames table against the sqlite3 shell: whole-process time of
# `SELECT count(*) FROM frames` on a store of about 100,000 frames (sealed
# ones and those of 4 open recordings), beside the shell answering the union
# that the table stands for over the same two files (the recent database
# attached, its frames of sealed recordings left out), side by side in one
# hyperfine run. What it shows is the price of the virtual table and of
# KestrinQuery's start (opening the index, attaching, registering modules).
#
# Target: KestrinQuery within 1.3x of the shell (median times).
# CPU time (user + system) is printed beside the medians: on a shared
# machine it is steadier than the time on the clock.
set -euo pipefail
source "$(dirname "$0")/programs.bash"
store="$stores/frames-100k"
runs=${KESTRIN_BENCH_RUNS:-40}

if [ ! -f "$store/kestrin.sqlite" ]; then
  # 236 recordings of about 425 frames each: about 100,000 frames.
  "$build/kestrin-sample" --out "$store" --recordings 236 --frames 425 --open 4 --seed 11 --force >/dev/null
fi

statement='SELECT count(*) FROM frames'
baseline="ATTACH '$store/kestrin-recent.sqlite' AS recent; SELECT count(*) FROM (SELECT id FROM main.frames"
baseline+=" UNION ALL SELECT id FROM recent.frames r"
baseline+=" WHERE NOT EXISTS (SELECT 1 FROM main.segments s WHERE s.id = r.segment_id AND s.sealed = 1));"

ours=$("$query" --storage "$store" --sql "$statement" | tail -n 1)
theirs=$(sqlite3 -readonly "$store/kestrin.sqlite" "$baseline")
echo "frames in the store: $ours (KestrinQuery), $theirs (sqlite3 shell)"
if [ "$ours" != "$theirs" ]; then
  echo "DIFFERENT ANSWERS" >&2
  exit 1
fi

json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine --warmup 3 --min-runs "$runs" -N --export-json "$json" \
  -n KestrinQuery "$query --storage $store --sql '$statement'" \
  -n "sqlite3 shell" "sqlite3 -readonly $store/kestrin.sqlite \"$baseline\""
python3 - "$json" <<'EOF'
import json, sys
ours, shell = json.load(open(sys.argv[1]))["results"]
ratio = ours["median"] / shell["median"]
cpu = lambda r: (r["user"] + r["system"]) * 1e3
print("count(*) FROM frames: KestrinQuery %.1f ms, sqlite3 shell %.1f ms (medians): %.2fx (target 1.3x: %s)"
      % (ours["median"] * 1e3, shell["median"] * 1e3, ratio, "met" if ratio <= 1.3 else "MISSED"))
print("  cpu (user + system, means): %.1f ms and %.1f ms: %.2fx" % (cpu(ours), cpu(shell), cpu(ours) / cpu(shell)))
EOF

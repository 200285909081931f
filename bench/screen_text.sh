#!/usr/bin/env bash
# screen_text against a flat table: whole-process times of KestrinQuery over a
# large sample store (2,392 sealed recordings, about 10 million sightings)
# beside the sqlite3 shell answering the same question from one table that
# holds the same rows (one per sighting, indexed on segment_id and start),
# side by side in one hyperfine run each. Prints the ratios and the peak
# memory of a full count.
#
# Targets: the full scan within 2x of the shell, one recording and an hour's
# window within 1.5x, count(*) under 100 MB.
set -euo pipefail
source "$(dirname "$0")/programs.bash"
large_store
flat="$stores/screen-text-large-flat.sqlite"

# The flat table is made from KestrinQuery's own answer, so both sides hold
# the same rows: each row comes out as an INSERT with its text in hex, which
# survives the tab-separated output untouched. Recordings are asked for a few
# hundred at a time (segment_id IN (...)), so no answer grows large.
make_flat() {
  local most
  most=$("$query" --storage "$store" --sql 'SELECT max(segment_id) FROM screen_text' | tail -n 1)
  local insert="SELECT 'INSERT INTO flat VALUES(' || segment_id || ',' || line || ',' || (rowid & 4294967295) || ','
    || quote(start) || ',' || quote(\"end\") || ',CAST(X''' || hex(text) || ''' AS TEXT),'
    || quote(x) || ',' || quote(y) || ',' || quote(w) || ',' || quote(h) || ');' AS statement FROM screen_text"
  rm -f "$flat.part"
  {
    echo 'CREATE TABLE flat(segment_id INTEGER, line INTEGER, sighting INTEGER, start REAL, "end" REAL, text TEXT,'
    echo '                  x REAL, y REAL, w REAL, h REAL);'
    echo 'BEGIN;'
    for ((from = 0; from <= most; from += 200)); do
      local ids
      ids=$(seq -s, "$from" $((from + 199)))
      "$query" --storage "$store" --max-rows -1 --sql "$insert WHERE segment_id IN ($ids)" | tail -n +2
    done
    echo 'COMMIT;'
    echo 'CREATE INDEX flat_segment ON flat(segment_id);'
    echo 'CREATE INDEX flat_start ON flat(start);'
  } | sqlite3 "$flat.part"
  mv "$flat.part" "$flat"
}
if [ ! -f "$flat" ]; then
  echo "making the flat table (a few minutes, once)"
  make_flat
fi

segment=$(sqlite3 -readonly "$store/kestrin.sqlite" 'SELECT segment_id FROM seg_lines ORDER BY segment_id LIMIT 1 OFFSET (SELECT count(*) / 2 FROM seg_lines)')
from=$(sqlite3 -readonly "$store/kestrin.sqlite" 'SELECT start FROM seg_lines ORDER BY start LIMIT 1 OFFSET (SELECT count(*) / 2 FROM seg_lines)')
to=$(python3 -c "print(repr($from + 3600))")
echo "rows: $("$query" --storage "$store" --sql 'SELECT count(*) FROM screen_text' | tail -n 1) in screen_text," \
  "$(sqlite3 -readonly "$flat" 'SELECT count(*) FROM flat') in the flat table"

# The same answer on both sides (integer columns; texts print differently).
same() {
  local sql="$1"
  if ! diff -q <("$query" --storage "$store" --max-rows -1 --sql "${sql//TABLE/screen_text}" | tail -n +2) \
               <(sqlite3 -readonly -tabs "$flat" "${sql//TABLE/flat}") >/dev/null; then
    echo "DIFFERENT ANSWERS: $sql" >&2
    exit 1
  fi
}
same "SELECT count(*), sum(segment_id), sum(line), sum(length(text)) FROM TABLE"
same "SELECT segment_id, line FROM TABLE WHERE segment_id = $segment"
same "SELECT segment_id, line FROM TABLE WHERE start >= $from AND start <= $to ORDER BY start DESC, segment_id, line LIMIT 20"

ratios=()
compare() {
  local name="$1" runs="$2" sql="$3"
  local json
  json=$(mktemp)
  echo "-- $name: $sql"
  hyperfine --warmup 1 --min-runs "$runs" -N --export-json "$json" \
    -n KestrinQuery "$query --storage $store --max-rows -1 --sql '${sql//TABLE/screen_text}'" \
    -n "sqlite3 shell" "sqlite3 -readonly -tabs $flat '${sql//TABLE/flat}'"
  ratios+=("$name: $(python3 -c "import json,sys; r=json.load(open('$json'))['results']; print('%.2fx' % (r[0]['mean'] / r[1]['mean']))")")
  rm -f "$json"
}
compare "count" 5 "SELECT count(*) FROM TABLE"
compare "full scan" 3 "SELECT segment_id, line, start, text FROM TABLE"
# The same reading with a one-line answer: the table's own cost, without the
# printing of ten million rows.
compare "full scan, summed" 3 "SELECT sum(segment_id), sum(line), sum(start), sum(length(text)) FROM TABLE"
compare "one recording" 10 "SELECT segment_id, line, start, text FROM TABLE WHERE segment_id = $segment"
compare "one hour, latest 20" 10 "SELECT segment_id, start, \"end\", text FROM TABLE WHERE start >= $from AND start <= $to ORDER BY start DESC LIMIT 20"
compare "startup alone" 10 "SELECT 1"

echo "KestrinQuery / sqlite3 shell, mean times (targets: full scan 2x, one recording and one hour 1.5x):"
printf '  %s\n' "${ratios[@]}"
peak=$( { /usr/bin/time -v "$query" --storage "$store" --sql 'SELECT count(*) FROM screen_text' >/dev/null; } 2>&1 |
  awk '/Maximum resident/ { print $6 }')
echo "peak memory of SELECT count(*) FROM screen_text: $((peak / 1024)) MB (target: under 100 MB)"

#!/usr/bin/env bash
# Full-text search through screen_text against a flat FTS5 table: the
# whole-process time of KestrinQuery answering `screen_text WHERE query = ...`
# on the large sample store (2,400 recordings in 10 parts, 8 of them open,
# about half the lines indexed inside passages), beside the sqlite3 shell
# answering the same MATCH from one FTS5 table of lines (one document per
# line, the index's own tokenizer) joined to a table of sightings, made once
# from the same store by bench_flat_tables. The flat table is what a search
# costs when every line is its own document and nothing is split into parts
# or passages; the gap to it is the price of the pack layout.
#
# Statements: a rare word, a common word's latest 5 sightings, two words on
# one line, a prefix, and a NEAR group; then the rare word again over the
# index alone, without the open recordings, whose reading every statement
# pays for; then a common word repeated 1,000 times. Both sides must find the same rows (count and sums over the rows,
# and the same latest start times) before anything is timed.
#
# Targets (median times): every statement within 2x of the flat table, the
# rare word within 1.3x, the 1,000 terms within 3x.
# CPU time (user + system) is printed beside the medians: on a shared
# machine it is steadier than the time on the clock.
set -euo pipefail
source "$(dirname "$0")/programs.bash"
runs=${KESTRIN_BENCH_RUNS:-20}
# The same large store as bench/screen_text.sh, written once for both.
large_store
flat="$stores/fulltext-large-flat.sqlite"
if [ ! -f "$flat" ]; then
  echo "writing the flat tables (a few minutes, once)"
  "$(program bench_flat_tables)" "$store" "$flat"
fi

# Words from the store's own vocabulary (counts are lines holding the word):
# a made-up rare word found on about a dozen lines, none of them in an open
# recording, and common words of the Zipf head.
open_ids=$(sqlite3 -readonly "$store/kestrin.sqlite" "SELECT group_concat(id) FROM segments WHERE sealed = 0")
vocabulary="CREATE VIRTUAL TABLE temp.words USING fts5vocab(main, line_fts, 'row');"
rare=$(sqlite3 -readonly "$flat" "$vocabulary SELECT term FROM temp.words
  WHERE (term GLOB 'zh*' OR term GLOB 'xy*' OR term GLOB 'kv*') AND doc BETWEEN 10 AND 14
    AND NOT EXISTS (SELECT 1 FROM line_fts JOIN sightings s ON s.line_key = line_fts.rowid
                    WHERE line_fts MATCH temp.words.term AND s.segment_id IN (${open_ids:-0}))
  ORDER BY term LIMIT 1")
lines_with() { sqlite3 -readonly "$flat" "SELECT count(*) FROM line_fts WHERE line_fts MATCH '$1'"; }

# The rare word once more with the index alone (no recent database beside
# it): the same rows, without the open recordings to read, so the search of
# the sealed parts is seen apart from them.
index_only="$stores/screen-text-large-index-only"
mkdir -p "$index_only"
ln -sfn "$(realpath "$store/kestrin.sqlite")" "$index_only/kestrin.sqlite"

# An expression of 1,000 terms, the common word repeated: the line rules read
# every instance of every term of each matching passage, so this is where a
# cost that grows faster than the expression shows. Each run takes seconds
# on either side, so it is timed fewer times.
repeated() { python3 -c "import sys; print(' '.join([sys.argv[1]] * int(sys.argv[2])))" "$1" "$2"; }

names=(rare common "two words" prefix near "rare, index alone" "1,000 terms")
matches=("$rare" "invoice" "project AND review" "rev*" "NEAR(the report, 4)" "$rare" "$(repeated invoice 1000)")
tails=("" "ORDER BY start DESC LIMIT 5" "" "" "" "" "")
targets=(1.3 2 2 2 2 1.3 3)
folders=("$store" "$store" "$store" "$store" "$store" "$index_only" "$store")
timed=("$runs" "$runs" "$runs" "$runs" "$runs" "$runs" 3)

ours() { echo "SELECT segment_id, line, start, \"end\", text FROM screen_text WHERE query = '$1' $2"; }
flat_side() {
  echo "SELECT s.segment_id, s.line, s.start, s.\"end\", s.text FROM line_fts JOIN sightings s ON s.line_key = line_fts.rowid WHERE line_fts MATCH '$1' $2"
}
# One argument of a hyperfine command line: double-quoted, so that the
# statement's own quotes survive.
quoted() {
  local text=${1//\\/\\\\}
  text=${text//\"/\\\"}
  echo "\"$text\""
}
answer_ours() { "$query" --storage "$folder" --max-rows -1 --sql "$1" | tail -n +2; }
answer_flat() { sqlite3 -readonly -tabs "$flat" "$1"; }

# The same rows on both sides: sums over every match, and for an ordered
# statement the start times it keeps (ties may pick different rows, never
# different times).
check() {
  local match="$1" tail="$2"
  local sums="SELECT count(*), sum(segment_id), sum(line), sum(length(text)), sum(CAST(start AS INTEGER)) FROM"
  local a b
  a=$(answer_ours "$sums ($(ours "$match" ""))")
  b=$(answer_flat "$sums ($(flat_side "$match" ""))")
  if [ -n "$tail" ]; then
    local starts="SELECT group_concat(CAST(start * 1000 AS INTEGER), ' ') FROM"
    a+=" / $(answer_ours "$starts ($(ours "$match" "$tail"))")"
    b+=" / $(answer_flat "$starts ($(flat_side "$match" "$tail"))")"
  fi
  if [ "$a" != "$b" ]; then
    printf 'DIFFERENT ANSWERS for %s:\n  KestrinQuery  %s\n  sqlite3 shell %s\n' "$match" "$a" "$b" >&2
    exit 1
  fi
  echo "  same rows: ${a%%$'\t'*} sightings"
}

echo "store: $store; flat tables: $flat"
json=$(mktemp)
trap 'rm -f "$json"' EXIT
summary=()
for i in "${!names[@]}"; do
  match=${matches[$i]} tail=${tails[$i]} folder=${folders[$i]}
  shown=$match
  [ ${#shown} -gt 60 ] && shown="${shown:0:40}... (${#match} characters)"
  echo "-- ${names[$i]}: query = '$shown' $tail ($(lines_with "$match") lines)"
  check "$match" "$tail"
  hyperfine --warmup 2 --min-runs "${timed[$i]}" -N --export-json "$json" \
    -n KestrinQuery "$query --storage $folder --max-rows -1 --sql $(quoted "$(ours "$match" "$tail")")" \
    -n "sqlite3 shell" "sqlite3 -readonly -tabs $flat $(quoted "$(flat_side "$match" "$tail")")"
  summary+=("$(python3 - "$json" "${names[$i]}" "${targets[$i]}" <<'EOF'
import json, sys
ours, shell = json.load(open(sys.argv[1]))["results"]
target = float(sys.argv[3])
ratio = ours["median"] / shell["median"]
cpu = lambda r: (r["user"] + r["system"]) * 1e3
print("%-17s KestrinQuery %7.1f ms, flat table %7.1f ms: %5.2fx (target %sx: %s); cpu %.0f / %.0f ms: %.2fx"
      % (sys.argv[2], ours["median"] * 1e3, shell["median"] * 1e3, ratio, sys.argv[3],
         "met" if ratio <= target else "MISSED", cpu(ours), cpu(shell), cpu(ours) / cpu(shell)))
EOF
)")
done
echo "KestrinQuery / sqlite3 shell on the flat table, median times (and cpu: user + system, means):"
printf '  %s\n' "${summary[@]}"

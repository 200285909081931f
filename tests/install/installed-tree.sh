#!/usr/bin/env bash
# The installed tree, as a package installs it: `cmake --install` of the build
# into a temporary DESTDIR with prefix /usr. The programs must run from
# there (their answers the same as the build tree's), and each man page must be
# in share/man/man1 and read cleanly, KestrinQuery's with the table reference
# filled in. Usage: installed-tree.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "installed tree: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >"$root/install.log" || { cat "$root/install.log"; fail "install failed"; }
usr=$root/usr
for program in KestrinQuery KestrinMicHelper kestrin-sample kestrin-mcp; do
  [ -x "$usr/bin/$program" ] || fail "no bin/$program"
  [ -f "$usr/share/man/man1/$program.1" ] || fail "no share/man/man1/$program.1"
done
[ -f "$usr/share/doc/kestrin/schema.txt" ] || fail "no share/doc/kestrin/schema.txt"

"$usr/bin/kestrin-sample" --out "$root/sample" --size small --open 1 >/dev/null
for statement in "SELECT count(*), max(time) FROM frames" \
                 "SELECT segment_id, start, text FROM screen_text WHERE query = 'invoice' ORDER BY start DESC LIMIT 3"; do
  installed=$("$usr/bin/KestrinQuery" --storage "$root/sample" --sql "$statement")
  built=$("$build/KestrinQuery" --storage "$root/sample" --sql "$statement")
  [ "$installed" = "$built" ] || fail "the installed KestrinQuery answers \"$statement\" with \"$installed\", the build with \"$built\""
  [ "$(wc -l <<<"$installed")" -ge 2 ] || fail "no rows for \"$statement\": $installed"
done

# No server to be had: the helper must load its libraries and refuse at once.
status=0
PULSE_SERVER=unix:$root/no-server timeout 10 "$usr/bin/KestrinMicHelper" </dev/null >/dev/null 2>"$root/mic.err" || status=$?
[ "$status" -eq 2 ] || fail "KestrinMicHelper without a server: status $status, $(cat "$root/mic.err")"

command -v groff >/dev/null || fail "groff is missing (scripts/setup test installs it)"
for page in "$usr"/share/man/man1/*.1; do
  warnings=$(groff -t -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
page=$usr/share/man/man1/KestrinQuery.1
! grep -q "@SCHEMA@\|@VERSION@" "$usr"/share/man/man1/*.1 || fail "a placeholder was left in a man page"
rendered=$(groff -t -man -Tutf8 -P-c "$page" 2>/dev/null | sed 's/\x08.//g')
for fact in frame_index ocr_state display_id "screen_text('expression')" "NEAR(invoice due, 3)"; do
  grep -qF -- "$fact" <<<"$rendered" || fail "KestrinQuery(1) does not show $fact"
done
echo "installed tree: programs, answers and man pages as expected"

#!/usr/bin/env bash
# End-to-end tests of the varn command-line tool: round trips through files
# and pipes, output naming and overwrite rules, integrity tests and listings,
# exit codes for bad inputs, and no partial output left behind on failure.
# Usage: cli_test.sh PATH_TO_VARN
set -uo pipefail
varn="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
pass=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { pass=$((pass + 1)); }
# expect CODE DESCRIPTION COMMAND...: runs the command, checks its exit status.
expect() {
  local want="$1" what="$2"; shift 2
  "$@" >"$work/.out" 2>"$work/.err"
  local got=$?
  if [[ $got -ne $want ]]; then
    fail "$what: exit $got, expected $want"; sed 's/^/    /' "$work/.err" | head -5
  else ok; fi
}
same() { if cmp -s "$1" "$2"; then ok; else fail "$3: $1 and $2 differ"; fi; }
absent() { if [[ -e "$1" ]]; then fail "$2: $1 exists"; else ok; fi; }
no_temps() {  # no hidden temporary output files left in the work directory
  local left; left=$(find "$work" -maxdepth 1 -name '.*' ! -name . ! -name .out ! -name .err ! -name .stamp)
  if [[ -n "$left" ]]; then fail "$1: temporary files left: $left"; else ok; fi
}
stderr_has() { if grep -qi -- "$1" "$work/.err"; then ok; else fail "$2: stderr lacks '$1': $(head -3 "$work/.err")"; fi; }
touch "$work/.stamp"

# --- inputs: empty, one byte, text, incompressible, and a multi-window text ---
: >empty
printf 'x' >one
awk 'BEGIN { srand(3); for (i = 0; i < 6000; i++) printf "line %d: alpha=%d beta=%.2f %s\n", i, i * 31 % 977, rand() * 9, (i % 5) ? "keep" : "drop" }' >text
head -c 300000 /dev/urandom >random
for i in 1 2 3 4 5 6 7 8 9 10 11 12; do cat text; head -c 20000 random; done >large  # about 3.5 MB, past a 2 MiB window

# --- round trips through files at several levels -----------------------------
for level in -1 -2 -3 --fast=3; do
  for f in empty one text random large; do
    expect 0 "compress $f $level" "$varn" -q -f $level "$f"
    expect 0 "decompress $f $level" "$varn" -q -f -d "$f.varn" -o "$f.back"
    same "$f" "$f.back" "round trip $f $level"
  done
done
# --- and through pipes (unknown size: the compressor's window wraps on large) -
for level in -1 -3 --fast=2; do
  "$varn" -q $level <large | "$varn" -q -d >large.pipe; same large large.pipe "pipe round trip $level"
  cat large | "$varn" -q $level | "$varn" -q -d | cat >large.pipe2; same large large.pipe2 "fifo round trip $level"
done
cat text | "$varn" -q -c - | "$varn" -q -dc - >text.dash; same text text.dash "'-' names standard input"
"$varn" -q --no-check <text | "$varn" -q -d >text.nocheck; same text text.nocheck "--no-check round trip"

# --- naming, -c, -o, -k, --rm, -f ---------------------------------------------
rm -f text.varn
expect 0 "compress names FILE.varn" "$varn" -q text
[[ -f text.varn && -f text ]] && ok || fail "FILE.varn written and input kept by default"
cp text.varn keep.varn
echo "not a frame" >text2
cp text text2
expect 2 "existing output refused without -f" "$varn" -q text
stderr_has "already exists" "refusal message"
same text.varn keep.varn "refused output left unchanged"
expect 0 "-f overwrites" "$varn" -q -f -1 text
expect 0 "-c writes to standard output" "$varn" -q -1 -c text
same .out text.varn "-c output equals the file output"
expect 0 "-o names the output" "$varn" -q -1 text -o named.bin
same named.bin text.varn "-o output"
expect 1 "-o refuses several inputs" "$varn" -q text one -o two.bin
absent two.bin "-o with several inputs"
cp text victim
expect 0 "--rm removes the input" "$varn" -q --rm victim
absent victim "--rm"
expect 0 "-k keeps it" "$varn" -q -d -k victim.varn
[[ -f victim && -f victim.varn ]] && ok || fail "-k keeps the input"
same text victim "--rm / -k round trip"
expect 2 "-d needs the .varn suffix" "$varn" -q -d text
expect 2 "compressing a .varn file is skipped" "$varn" -q keep.varn
expect 2 "existing decompression output refused" "$varn" -q -d text.varn
cat text one >multi.expected
"$varn" -q -c text one >multi.varn; "$varn" -q -dc multi.varn >multi.out
same multi.expected multi.out "several inputs with -c concatenate frames"

# --- dictionaries ---------------------------------------------------------------
head -c 60000 text >dict
tail -c 3000 text >tailpart
expect 0 "compress with -D" "$varn" -q -f -D dict tailpart -o tail.dict.varn
expect 0 "decompress with -D" "$varn" -q -f -d -D dict tail.dict.varn -o tail.back
same tailpart tail.back "dictionary round trip"
expect 3 "decompress without the dictionary" "$varn" -q -t tail.dict.varn

# --- -t and exit codes for bad data ---------------------------------------------
"$varn" -q -f -3 large -o good.varn
expect 0 "-t on a good file" "$varn" -q -t good.varn
size=$(stat -c %s good.varn)
head -c $((size - 7)) good.varn >trunc.varn
expect 3 "-t on a truncated file" "$varn" -q -t trunc.varn
stderr_has "truncated" "truncation message"
expect 3 "decompress a truncated file" "$varn" -q -d trunc.varn
absent trunc "no partial output after a truncated frame"
head -c 3 good.varn >tiny.varn
expect 3 "decompress a 3-byte file" "$varn" -q -d tiny.varn
absent tiny "no output for a 3-byte file"
# Flipping a byte inside raw (incompressible) content: only the checksum can tell.
"$varn" -q -f random -o rnd.varn
cp rnd.varn rndbad.varn
printf '\xff' | dd of=rndbad.varn bs=1 seek=150000 conv=notrunc status=none
cmp -s rnd.varn rndbad.varn && printf '\x00' | dd of=rndbad.varn bs=1 seek=150000 conv=notrunc status=none
expect 3 "-t on a corrupt file" "$varn" -q -t rndbad.varn
expect 3 "decompress a corrupt file" "$varn" -q -d rndbad.varn
absent rndbad "no partial output after corrupt data"
# Corruption inside compressed blocks.
cp good.varn bad.varn
printf '\x5a\xa5\x5a\xa5' | dd of=bad.varn bs=1 seek=$((size / 2)) conv=notrunc status=none
expect 3 "-t on corrupt compressed blocks" "$varn" -q -t bad.varn
expect 3 "not a frame" "$varn" -q -t text2
stderr_has "not in varn format" "unknown format message"
expect 3 "an empty file is not a frame" "$varn" -q -t empty
{ cat good.varn; echo "trailing junk"; } >trailing.varn
expect 3 "data after the last frame" "$varn" -q -t trailing.varn
stderr_has "after the last frame" "trailing data message"
expect 2 "missing input" "$varn" -q missing-file
stderr_has "No such file" "missing input message"
expect 2 "missing input when decompressing" "$varn" -q -d missing-file.varn
expect 1 "unknown option" "$varn" --no-such-option
expect 1 "level out of range" "$varn" -23 text
expect 3 "largest code wins over later successes" "$varn" -q -t good.varn bad.varn good.varn
no_temps "after the failures above"

# --- full disk: every write is checked ---------------------------------------------
if [[ -w /dev/full ]]; then
  "$varn" -q -c large >/dev/full 2>"$work/.err"; [[ $? -eq 2 ]] && ok || fail "compress to /dev/full exit"
  stderr_has "No space left" "full disk message"
  "$varn" -q -dc good.varn >/dev/full 2>"$work/.err"; [[ $? -eq 2 ]] && ok || fail "decompress to /dev/full exit"
  "$varn" -q -c one >/dev/full 2>"$work/.err"; [[ $? -eq 2 ]] && ok || fail "small output to /dev/full (final flush) exit"
  expect 2 "-o on a full device" "$varn" -q -f -o /dev/full large
fi

# --- terminals: compressed data is never written to one -------------------------
if command -v script >/dev/null 2>&1 && script -qec true /dev/null </dev/null >/dev/null 2>&1; then
  script -qec "'$varn' -c text; echo \"exit=\$?\"" /dev/null </dev/null >tty.log 2>&1
  grep -q "refusing to write compressed data to a terminal" tty.log && grep -q "exit=1" tty.log && ok ||
    fail "compressed data to a terminal: $(cat tty.log)"
  script -qec "'$varn' -d; echo \"exit=\$?\"" /dev/null </dev/null >tty.log 2>&1
  grep -q "refusing to read compressed data from a terminal" tty.log && grep -q "exit=1" tty.log && ok ||
    fail "compressed data from a terminal: $(cat tty.log)"
fi

# --- an interrupted run leaves nothing behind ------------------------------------
mkfifo feed
"$varn" -q -o interrupted.varn - <feed &
pid=$!
exec 3>feed   # the writer stays open, so the tool waits for more input
cat text >&3
sleep 0.5
kill -TERM "$pid"; wait "$pid" 2>/dev/null
exec 3>&-
rm -f feed
absent interrupted.varn "output of an interrupted run"
no_temps "after an interrupted run"

# --- the output takes the input's permissions and modification time ---------------
cp text stamped; chmod 640 stamped; touch -d '2020-01-02 03:04:05' stamped
"$varn" -q stamped
[[ $(stat -c '%a %Y' stamped.varn) == "$(stat -c '%a %Y' stamped)" ]] && ok ||
  fail "mode and time: $(stat -c '%a %Y' stamped.varn) vs $(stat -c '%a %Y' stamped)"

# --- -l --------------------------------------------------------------------------
expect 0 "-l" "$varn" -l good.varn
grep -q "XXH64" .out && grep -q " 1 " .out && grep -q "$(stat -c %s large)" .out && ok || fail "-l summary: $(cat .out)"
"$varn" -q -f --no-check text -o nock.varn
expect 0 "-l without checksum" "$varn" -l nock.varn
grep -q "none" .out && ok || fail "-l shows no checksum: $(cat .out)"
# Two frames and a skippable frame of 5 bytes in between.
{ cat good.varn; printf '\x53\x2a\x4d\x18\x05\x00\x00\x00hello'; cat nock.varn; } >mixed.varn
expect 0 "-l on mixed frames" "$varn" -l mixed.varn
line=$(tail -1 .out)
read -r frames skips compressed uncompressed _ <<<"$line"
[[ $frames == 2 && $skips == 1 && $compressed == $(stat -c %s mixed.varn) && \
   $uncompressed == $(( $(stat -c %s large) + $(stat -c %s text) )) ]] && ok || fail "-l mixed: $line"
expect 0 "-lv lists every frame" "$varn" -lv mixed.varn
[[ $(grep -c "frame [0-9]" .out) -eq 3 ]] && grep -q "skippable" .out && ok || fail "-lv: $(cat .out)"
expect 0 "decompress mixed frames" "$varn" -q -dc mixed.varn
cat large text >mixed.expected; same .out mixed.expected "skippable frames produce nothing"
expect 3 "-l on a truncated file" "$varn" -l trunc.varn
expect 3 "-l on a non-frame" "$varn" -l text2
"$varn" -q -f -D dict tailpart -o dictid.varn
expect 0 "-l shows the dictionary ID" "$varn" -l dictid.varn

# --- benchmark, help, version ---------------------------------------------------------
expect 0 "-b range" "$varn" -b1 -e2 -i0 text
[[ $(grep -c "MB/s" .out) -ge 2 ]] && ok || fail "-b prints speeds: $(cat .out)"
expect 0 "--help" "$varn" --help
grep -q -- "--fast" .out && ok || fail "help mentions --fast"
expect 0 "-V" "$varn" -V
expect 0 "-T0 accepted" "$varn" -q -T0 -c one
expect 0 "-T4 warns and runs" "$varn" -T4 -c one
stderr_has "one thread" "thread warning"

echo "cli_test: $pass checks passed, $failures failed"
[[ $failures -eq 0 ]]

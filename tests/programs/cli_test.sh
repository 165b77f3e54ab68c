#!/usr/bin/env bash
# End-to-end tests of the varn command-line tool: round trips through files
# and pipes, output naming and overwrite rules, integrity tests and listings,
# exit codes for bad inputs, and no partial output left behind on failure.
# Usage: cli_test.sh PATH_TO_VARN [PATH_TO_DECODE_CHECK]
# (decode_check decodes a file with the library's one-shot and streaming decoders)
set -uo pipefail
varn="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
check="${2:+$(cd "$(dirname "$2")" && pwd)/$(basename "$2")}"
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
# --- the decoding ring wrapping: -1 through a pipe gives a 512 KiB window, so
# the tool's ring wraps every few MB; each period (about 370 KB) holds new text,
# which leaves large literal sections, and the random part matches one period back
for i in $(seq 24); do
  awk -v s=$i 'BEGIN { srand(s); for (i = 0; i < 2500; i++) printf "%d %x %.3f %s\n", rand() * 1e9, rand() * 1e12, rand(), (rand() < 0.5) ? "up" : "down" }'
  cat random
done >ringed
"$varn" -q -1 <ringed >ringed.varn
"$varn" -q -dc ringed.varn | cmp -s - ringed && ok || fail "ring wrapping: round trip to a pipe"
expect 0 "ring wrapping: decompress to a file" "$varn" -q -f -d ringed.varn -o ringed.back
same ringed ringed.back "ring wrapping: round trip to a file"
# A 2 MiB window decodes through a ring of three windows: matches 1.8 MB back
# reach across each wrap into the older segment.
head -c 1500000 /dev/urandom >far.part
for i in 1 2 3 4 5 6 7 8; do cat far.part; head -c 300000 /dev/urandom; done >wrapfar
"$varn" -q -3 wrapfar -o wrapfar.varn
"$varn" -q -dc wrapfar.varn | cmp -s - wrapfar && ok || fail "2 MiB window ring: round trip"
[[ $(stat -c %s wrapfar.varn) -lt 5000000 ]] && ok || fail "2 MiB window ring: the far matches were not found"
rm -f far.part wrapfar wrapfar.varn
# A regular input file of a MB or more is read ahead by a thread in large
# pieces, a pipe in small ones: a truncated frame and data after the last frame
# read the same both ways.
size=$(stat -c %s ringed.varn)
head -c $((size - 7)) ringed.varn >ringed.trunc.varn
{ cat ringed.varn; printf 'not a frame'; } >ringed.tail.varn
for f in ringed.trunc.varn ringed.tail.varn; do
  expect 3 "decompress $f from a file" "$varn" -q -t $f
  from_file=$(sed 's/^varn: [^:]*: //' "$work/.err")
  from_pipe=$(cat $f | "$varn" -q -t 2>&1 >/dev/null | sed 's/^varn: [^:]*: //')
  [[ -n "$from_file" && "$from_file" == "$from_pipe" ]] && ok || fail "$f: '$from_file' from a file, '$from_pipe' from a pipe"
done
stderr_has "after the last frame" "data after the last frame, mapped input"
# An input past 32 MiB is mapped and paged in ahead of the compressor by a
# thread of its own (and dropped behind it); incompressible data keeps the
# frame that large, so decoding reads it in many pieces, and its truncation
# shows in the last one.
head -c 37748736 /dev/urandom >paged
expect 0 "compress a paged input" "$varn" -q -f -1 paged
expect 0 "decompress a paged input" "$varn" -q -f -d paged.varn -o paged.back
same paged paged.back "paged round trip"
head -c 37000000 paged.varn >paged.trunc.varn
expect 3 "a truncated paged input" "$varn" -q -t paged.trunc.varn
stderr_has "truncated input" "a truncated paged input"
rm -f paged paged.back paged.varn paged.trunc.varn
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
# Regression: a skippable frame declaring almost 4 GiB was held whole in memory.
{ printf '\x50\x2a\x4d\x18\xf0\xff\xff\xff'; head -c 3000000 /dev/zero; } >bigskip.varn
expect 3 "skippable frame size is not allocated" bash -c "ulimit -v 400000; exec '$varn' -q -t bigskip.varn"
{ cat good.varn; printf '\x51\x2a\x4d\x18\x00\x00\x20\x00'; head -c 2097152 /dev/zero; cat nock.varn; } >skip2m.varn
expect 0 "a 2 MiB skippable frame between frames" "$varn" -q -dc skip2m.varn
cat large text | cmp -s - .out && ok || fail "frames around a large skippable frame"
expect 3 "-l on a truncated file" "$varn" -l trunc.varn
expect 3 "-l on a non-frame" "$varn" -l text2
"$varn" -q -f -D dict tailpart -o dictid.varn
expect 0 "-l shows the dictionary ID" "$varn" -l dictid.varn

# --- benchmark, help, version ---------------------------------------------------------
expect 0 "-b range" "$varn" -b1 -e2 -i0 text
[[ $(grep -c "MB/s" .out) -ge 2 ]] && ok || fail "-b prints speeds: $(cat .out)"
expect 0 "-b without -e: one level" "$varn" -b1 -i0 text
[[ $(grep -cE '^ +-?[0-9]+ +[0-9]+ ' .out) -eq 1 ]] && ok || fail "-b alone benchmarks one level: $(cat .out)"
expect 1 "-e without -b" "$varn" -e2 text
stderr_has "use it with -b" "-e without -b"
expect 0 "--fast at the fastest level" "$varn" -q -f --fast=131072 text -o fastest.varn
expect 1 "--fast past the fastest level" "$varn" -q -f --fast=131073 text -o fastest.varn
stderr_has "from 1 to 131072" "--fast past the fastest level"
expect 0 "--help" "$varn" --help
grep -q -- "--fast" .out && ok || fail "help mentions --fast"
expect 0 "-V" "$varn" -V
expect 0 "-T0 accepted" "$varn" -q -T0 -c one

# --- everyday options: --best, -S, --output, -r with a summary, -v, -q -------------
expect 0 "--best" "$varn" -q -f --best text -o best.varn
"$varn" -q -f -19 text -o l19.varn; same best.varn l19.varn "--best is level 19"
expect 0 "--output FILE" "$varn" -q -f -1 --output out1.bin text
expect 0 "--output=FILE" "$varn" -q -f -1 --output=out2.bin text
same out1.bin out2.bin "--output forms"; same out1.bin text.varn "--output equals the default output"
cp text suffixed
expect 0 "-S names the suffix" "$varn" -q -S .vz suffixed
[[ -f suffixed.vz ]] && ok || fail "-S .vz output"
rm suffixed
expect 0 "--suffix=SUF decompresses by it" "$varn" -q -d --suffix=.vz suffixed.vz
same text suffixed "-S round trip"
expect 2 "-d with another suffix is refused" "$varn" -q -d suffixed.vz
mkdir -p tree/sub/deeper; cp text tree/a; cp one tree/sub/b; cp random tree/sub/deeper/c; ln -s ../a tree/sub/link
expect 0 "-r compresses a tree" "$varn" -r tree
stderr_has "3 files compressed" "-r summary line"
[[ -f tree/a.varn && -f tree/sub/b.varn && -f tree/sub/deeper/c.varn && ! -e tree/sub/link.varn ]] && ok ||
  fail "-r outputs: $(find tree | sort | tr '\n' ' ')"
expect 0 "-r again skips what has the suffix" "$varn" -q -r -f tree
expect 0 "-dr decompresses a tree" "$varn" -q -d -r -f --rm tree
[[ ! -e tree/a.varn ]] && same tree/a text "-dr round trip" || fail "-dr --rm left tree/a.varn"
expect 2 "a directory without -r" "$varn" tree
stderr_has "use -r" "directory message"
expect 0 "-v shows ratio, sizes and speed" "$varn" -v -f text
stderr_has "=> [0-9]* bytes" "-v sizes"; stderr_has "MB/s" "-v speed"; stderr_has "%" "-v ratio"
expect 0 "-q is quiet" "$varn" -q -f text
[[ ! -s .err ]] && ok || fail "-q printed: $(cat .err)"
expect 2 "-qq silences errors" "$varn" -qq missing-file
[[ ! -s .err ]] && ok || fail "-qq printed: $(cat .err)"
expect 0 "-l on standard input" "$varn" -l - <good.varn
grep -q "(stdin)" .out && grep -q "$(stat -c %s large)" .out && ok || fail "-l stdin: $(cat .out)"
cat good.varn | "$varn" -l >.out 2>.err && grep -q "XXH64" .out && ok || fail "-l from a pipe: $(cat .out .err)"

# --- non-regular files are not touched; --rm and hard links ------------------------
expect 2 "/dev/null is skipped" "$varn" /dev/null
absent /dev/null.varn "/dev/null.varn"
stderr_has "not a regular file" "device message"
expect 0 "-c reads a device" "$varn" -q -c /dev/null
"$varn" -q -dc .out >devnull.back && [[ ! -s devnull.back ]] && ok || fail "/dev/null through -c"
mkfifo pipe.in
expect 2 "a FIFO is skipped (not opened)" "$varn" --rm pipe.in
[[ -p pipe.in ]] && ok || fail "the FIFO was removed"
absent pipe.in.varn "FIFO output"
rm -f pipe.in
cp text linked; ln linked linked.other
expect 2 "--rm refuses a file with other hard links" "$varn" --rm linked
stderr_has "hard link" "hard link message"
[[ -f linked && ! -e linked.varn ]] && ok || fail "hard-linked file touched"
expect 0 "-f lets --rm go on" "$varn" -q -f --rm linked
absent linked "--rm -f"; same linked.other text "the other link keeps the data"

# --- the name the tool is called by ---------------------------------------------------
ln -sf "$varn" unvarn; ln -sf "$varn" varncat
"$varn" -q -f -c text >named.varn
./varncat named.varn >.out 2>.err && same .out text "varncat decompresses to standard output"
cp named.varn byname.varn
expect 0 "unvarn decompresses" ./unvarn -q byname.varn
same byname text "unvarn output"

# --- messages ---------------------------------------------------------------------------
expect 3 "a frame needing a dictionary" "$varn" -q -t tail.dict.varn 2>/dev/null
printf 'seed' >trained.src
for i in $(seq 1 400); do printf '{"id":%d,"user":"name%d","mail":"u%d@example.org","on":%s,"n":%d}\n' $i $((i*7)) $i \
  $([[ $((i%2)) == 0 ]] && echo true || echo false) $((i*i%1000)) >"samples.$i.json"; done
expect 0 "--train on files" "$varn" --train samples.*.json -o json.dict --maxdict=4K
stderr_has "400 samples" "training prints the sample count"; stderr_has "dictionary ID" "training prints the ID"
dictid=$(sed -n 's/.*dictionary ID \([0-9]*\).*/\1/p' .err)
"$varn" -q -f -D json.dict samples.7.json -o withdict.varn
expect 3 "the missing dictionary is named" "$varn" -t withdict.varn
stderr_has "dictionary with ID $dictid" "dictionary ID in the message"
expect 3 "the wrong dictionary is named" "$varn" -t -D dict withdict.varn
stderr_has "dictionary with ID $dictid" "wrong dictionary message"
expect 0 "the right dictionary" "$varn" -q -t -D json.dict withdict.varn
if [[ -w /dev/full ]]; then
  expect 2 "a write error names the output" "$varn" -f -o /dev/full text
  stderr_has "/dev/full" "write error names the file"
fi
# Level 22 on standard input: the size is unknown when the frame starts, so the
# window is the level's largest and long-distance matching switches itself on.
head -c 1500000 large >stdin22
cat stdin22 | "$varn" -q -22 >stdin22.varn 2>.err && ok || fail "-22 on standard input: $(cat .err)"
"$varn" -q -dc stdin22.varn | cmp -s - stdin22 && ok || fail "-22 on standard input round trip"

# --- training: trainers, sample cutting, warnings, the dictionary helps -----------------
mkdir -p samples; mv samples.*.json samples/
with=0; without=0
for t in --train --train-cover --train-fastcover=k=200,d=8,steps=4 --train-suffix --train-default; do
  expect 0 "training with $t" "$varn" -q -f $t -r samples -o t.dict --maxdict=4K
  [[ -s t.dict ]] && ok || fail "$t wrote no dictionary"
done
expect 0 "train then compress" "$varn" -q -f --train -r samples -o json.dict --maxdict=4K
for f in samples/samples.1[0-9].json; do
  a=$("$varn" -q -c "$f" | wc -c); b=$("$varn" -q -c -D json.dict "$f" | wc -c)
  without=$((without + a)); with=$((with + b))
  "$varn" -q -c -D json.dict "$f" | "$varn" -q -dc -D json.dict | cmp -s - "$f" || fail "dictionary round trip $f"
done
[[ $with -lt $without ]] && ok || fail "the dictionary does not help: $with >= $without"
cat samples/*.json >samples.all
expect 0 "one large file cut into samples" "$varn" -f --train -B 64 samples.all -o cut.dict --maxdict=4K
stderr_has "Trained on [0-9][0-9]* samples" "cut samples counted"
"$varn" -f --train text one -o few.dict --maxdict=1K 2>.err
stderr_has "warning" "too few samples warn"
expect 1 "bad trainer parameter" "$varn" --train-cover=q=3 text
expect 2 "training does not overwrite" "$varn" --train -r samples -o json.dict --maxdict=4K

# --- delta compression against a reference -------------------------------------------------
head -c 4000000 /dev/urandom >ref.old
cp ref.old ref.new
for off in 100000 900000 1700000 2500000 3300000; do
  head -c 8000 /dev/urandom | dd of=ref.new bs=1 seek=$off conv=notrunc status=none
done
expect 0 "--delta compresses against the reference" "$varn" -q -f --delta=ref.old ref.new -o ref.delta
alone=$("$varn" -q -c ref.new | wc -c); delta=$(stat -c %s ref.delta)
[[ $((delta * 20)) -lt $alone ]] && ok || fail "delta $delta bytes is not 20 times smaller than $alone"
expect 0 "--delta decompresses" "$varn" -q -f -d --delta ref.old ref.delta -o ref.back
same ref.new ref.back "delta round trip"
cat ref.new | "$varn" -q --delta=ref.old | "$varn" -q -d --delta=ref.old | cmp -s - ref.new && ok ||
  fail "delta through pipes"
expect 2 "a missing reference" "$varn" -q -d --delta=no-such-file ref.delta
expect 1 "no reference given" "$varn" -t ref.delta
stderr_has "reference file of 4000000 bytes" "missing reference message"
expect 3 "the wrong reference" "$varn" -t --delta=ref.new ref.delta
stderr_has "not the reference" "wrong reference message"

# --- -T: one standard frame, the same bytes for every thread count ------------------
cat large large large large >mt.in   # about 11 MB: several jobs at each level below
for level in -1 -3; do
  "$varn" -q -f $level -T1 mt.in -o mt.T1.varn || fail "-T1 $level"
  for t in -T2 -T4 -T0 "-T 3" --threads=5; do
    "$varn" -q -f $level $t mt.in -o mt.Tn.varn && same mt.T1.varn mt.Tn.varn "$level $t output equals -T1"
  done
  "$varn" -q -d -c mt.T1.varn | cmp -s - mt.in && ok || fail "-T round trip $level"
  [[ -z "$check" ]] || { "$check" mt.T1.varn mt.in && ok || fail "library decoders on the -T frame $level"; }
  "$varn" -q $level -T1 <mt.in >mt.p1.varn; "$varn" -q $level -T4 <mt.in >mt.p4.varn
  same mt.p1.varn mt.p4.varn "$level -T through a pipe"
  [[ -z "$check" ]] || { "$check" mt.p4.varn mt.in && ok || fail "library decoders on the piped -T frame $level"; }
done
"$varn" -q -f -16 -T1 large -o mt.16.T1.varn && "$varn" -q -f -16 -T4 large -o mt.16.T4.varn &&
  same mt.16.T1.varn mt.16.T4.varn "-16 -T4 output equals -T1"
[[ -z "$check" ]] || { "$check" mt.16.T4.varn large && ok || fail "library decoders on the -16 -T frame"; }
# Regression: a job could refer to its history as to a dictionary, up to a
# window past the history's end, so further back than the frame's window:
# here bytes 1.5 MiB back from the second job, with a 1 MiB job window.
head -c 6291456 /dev/urandom >beyond
dd if=beyond of=beyond bs=1 skip=3145728 seek=4718592 count=200000 conv=notrunc status=none
for level in -1 -3; do
  "$varn" -q -f $level --long=20 -T2 beyond -o beyond.varn || fail "-T2 --long=20 $level"
  "$varn" -q -dc beyond.varn | cmp -s - beyond && ok || fail "-T references within the window: round trip $level"
  [[ -z "$check" ]] || { "$check" beyond.varn beyond && ok || fail "-T references within the frame's window $level"; }
done
expect 0 "-T frame is one frame" "$varn" -l mt.T1.varn
read -r frames _ <<<"$(tail -1 .out)"; [[ $frames == 1 ]] && ok || fail "-T wrote $frames frames"
for f in empty one text; do
  "$varn" -q -f -T1 $f -o small.T1.varn && "$varn" -q -f -T4 $f -o small.T4.varn && same small.T1.varn small.T4.varn "-T on $f"
  "$varn" -q -dc small.T4.varn | cmp -s - $f && ok || fail "-T round trip of $f"
done
expect 0 "-T with --no-check" "$varn" -q -f -T2 --no-check mt.in -o mt.nock.varn
"$varn" -q -dc mt.nock.varn | cmp -s - mt.in && ok || fail "-T --no-check round trip"
expect 0 "-v shows the memory of -T" "$varn" -v -f -T2 mt.in -o mt.v.varn
stderr_has "2 threads, memory bound [0-9.]* MiB" "-T threads and memory in -v"
expect 0 "a small input is one thread" "$varn" -v -f -T4 text -o mt.small.varn
stderr_has "1 thread" "-T4 on a small input"
expect 0 "-T with a dictionary" "$varn" -q -f -T4 -D dict tailpart -o mt.dict.varn
"$varn" -q -dc -D dict mt.dict.varn | cmp -s - tailpart && ok || fail "-T with a dictionary round trip"
expect 1 "-T needs a count" "$varn" -T -x text

# --- --long: long-distance matching and the window it needs -------------------------
# A 3 MB random block repeated after 3 MB of other random bytes: beyond level 1's
# window, within --long=23's.
head -c 3000000 /dev/urandom >far.a; head -c 3000000 /dev/urandom >far.b; cat far.a far.b far.a >far
plain=$("$varn" -q -1 -c far | wc -c)
for opt in --long=23 --long; do
  expect 0 "$opt compresses" "$varn" -q -f -1 $opt far -o far.long.varn
  [[ $(stat -c %s far.long.varn) -lt $((plain * 3 / 4)) ]] && ok || fail "$opt finds the far repeat: $(stat -c %s far.long.varn) vs $plain"
  "$varn" -q -dc far.long.varn | cmp -s - far && ok || fail "$opt round trip"
  "$varn" -q -1 $opt <far | "$varn" -q -d --long=27 | cmp -s - far && ok || fail "$opt through pipes"
done
expect 0 "--long with -T" "$varn" -q -f -1 --long=23 -T2 far -o far.mt.varn
"$varn" -q -f -1 --long=23 -T1 far -o far.mt1.varn; same far.mt.varn far.mt1.varn "--long -T2 equals -T1"
"$varn" -q -dc far.mt.varn | cmp -s - far && ok || fail "--long -T round trip"
# A frame whose window is above the decoder's default limit names the options that let it through.
cat stdin22 | "$varn" -q -3 --long=28 >w28.varn
expect 3 "a window above the limit" "$varn" -q -t w28.varn
stderr_has "window log 28" "window message"; stderr_has "--memory=256MiB" "window message --memory"
stderr_has "--long=28" "window message --long"
expect 0 "-d --long=28 accepts it" "$varn" -q -t --long=28 w28.varn
expect 0 "--memory=256M accepts it" "$varn" -q -t --memory=256M w28.varn
expect 1 "--long out of range" "$varn" --long=32 text

echo "cli_test: $pass checks passed, $failures failed"
[[ $failures -eq 0 ]]

#!/bin/sh
# The nightly job of examples/nightly, run as cron runs it (PATH=/usr/bin:/bin,
# fragsum installed into ~/.local/bin) in a temporary folder, while a writer
# appends to the game's log in pieces of any size, as the engine does:
#   - a game whose log is written across many runs of the job: not a byte of
#     the log is lost, every kill is booked once, and the pages and the player
#     file are those of one run over the whole log;
#   - the engine restarting (it deletes its log and begins a new one) while
#     the job runs: the log before stays whole, the new one is kept aside
#     while the game writes it and joins its night's log when the game stops;
#   - a game still writing on a later night: its log is read under that
#     night's name;
#   - failures: a web folder that cannot be written, rsync failing, fragsum
#     failing; each ends the job with a status other than 0 and a message.
# Usage: nightly_test.sh FRAGSUM GENLOG
set -u
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
fragsum_binary=$(absolute "$1")
genlog=$(absolute "$2")
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
job="$source_dir/examples/nightly/fragsum-nightly"
command -v rsync >/dev/null 2>&1 || { echo "skipped: rsync is not installed (sh scripts/need test installs it)"; exit 77; }

tmp=$(mktemp -d)
writer=""
game_pid=""
fragsum_wrapper=""
game_process=""
trap '[ -n "$writer" ] && kill "$writer" 2>/dev/null; [ -n "$game_process" ] && kill "$game_process" 2>/dev/null; rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# HOME with fragsum in ~/.local/bin, where cron's PATH does not look.
home=$tmp/home
mkdir -p "$home/.local/bin"
ln -s "$fragsum_binary" "$home/.local/bin/fragsum"

# A new game: its folder, the job's folder with the example's fragsum.ini
# (bookings once on), an empty web folder. The history is off: the player
# numbers it gives depend on the runs that read the log, a piece at a time
# or whole (a run over a log still being written sees the name of its last,
# unfinished line), so the pages would not match one run's.
configuration() {
  cp "$source_dir/examples/fragsum.ini" "$1/"
}
new_game() {
  game=$tmp/$1/game/id1
  work=$tmp/$1/work
  web=$tmp/$1/web
  mkdir -p "$game" "$work" "$web"
  configuration "$work"
}

# The job as cron starts it; its stderr goes to $tmp/err.
nightly() {
  env -i HOME="$home" PATH=/usr/bin:/bin FRAGSUM_GAME_LOG="$game/qconsole.log" \
    FRAGSUM_WORK="$work" FRAGSUM_WEB="$web" ${game_pid:+FRAGSUM_GAME_PID="$game_pid"} \
    ${fragsum_wrapper:+FRAGSUM="$fragsum_wrapper"} \
    /bin/sh "$job" "$@" >"$tmp/out" 2>"$tmp/err"
}

# Appends $1 to $2 in pieces of 1 to 1,500 bytes, each opened, written and
# closed as the engine does with every piece of a line.
write_slowly() {
  size=$(stat -c %s "$1") at=0 piece=1
  while [ "$at" -lt "$size" ]; do
    piece=$(((piece * 37 + 11) % 1500 + 1))
    tail -c +$((at + 1)) "$1" | head -c "$piece" >>"$2"
    at=$((at + piece))
    sleep 0.01
  done
}

# Runs the job again and again while the writer writes; each run must end 0.
# Sets $runs.
nightly_while_writing() {
  runs=0
  while kill -0 "$writer" 2>/dev/null; do
    nightly || fail "$1: run $runs while the game writes ended with status $? ($(cat "$tmp/err"))"
    runs=$((runs + 1))
  done
  wait "$writer"
  writer=""
}

# The pages and the player file of one run of fragsum over $1, under the
# name $2, in a folder of its own: $tmp/ref.
reference() {
  rm -rf "$tmp/ref" && mkdir "$tmp/ref"
  configuration "$tmp/ref"
  cp "$1" "$tmp/ref/$2"
  (cd "$tmp/ref" && "$fragsum_binary" "$2" >/dev/null) || fail "the reference run over $2 failed"
}

# What a finished game must have left: its night's log holds $1 byte for
# byte, the pages and players.dat are the reference's, the web folder holds
# the pages without OUT.txt.
check_booked_once() {
  name=$1 log=$2
  cmp -s "$work/logs/$name" "$log" || fail "$name: logs/$name does not hold the game's log byte for byte"
  reference "$log" "$name"
  cmp -s "$work/plrdata/players.dat" "$tmp/ref/plrdata/players.dat" ||
    fail "$name: players.dat is not that of one run over the whole log (a kill lost or booked twice)"
  diff -rq "$work/html" "$tmp/ref/html" >"$tmp/diff" ||
    fail "$name: the pages are not those of one run over the whole log: $(cat "$tmp/diff")"
  (cd "$tmp/ref/html" && find . -type f ! -name '*OUT.txt' | sort) >"$tmp/want"
  (cd "$web" && find . -type f | sort) >"$tmp/got"
  cmp -s "$tmp/want" "$tmp/got" ||
    fail "$name: the web folder does not hold exactly the pages without OUT.txt: $(diff "$tmp/want" "$tmp/got")"
}

"$genlog" --seed 3 --levels 8 --lines 400 -o "$tmp/evening1.log" || exit 1
"$genlog" --seed 4 --levels 5 --lines 300 --no-startup -o "$tmp/evening2.log" || exit 1

# 1. One game, one log written across many runs; an OUT.txt in the web folder
# from before is removed.
new_game one
printf 'rcon_password secret\r\n' >"$web/levelOUT.txt"
write_slowly "$tmp/evening1.log" "$game/qconsole.log" &
writer=$!
nightly_while_writing "one game"
[ "$runs" -ge 2 ] || echo "note: only $runs runs of the job while the game wrote"
nightly || fail "one game: the run after the game ended with status $? ($(cat "$tmp/err"))"
names=$(cd "$work/logs" && ls -- *.log)
case "$names" in
  [0-9][0-9][0-9][0-9][0-9].log) ;;
  *) fail "one game: logs/ holds $names, not one log named by its night" ;;
esac
[ "$names" = "$(date -d "@$(($(stat -c %Y "$game/qconsole.log") - 21600))" +%y%j).log" ] ||
  fail "one game: the log is called $names"
check_booked_once "$names" "$tmp/evening1.log"
[ ! -e "$web/levelOUT.txt" ] || fail "one game: the OUT.txt from before is still in the web folder"
[ -f "$game/qconsole.log" ] || fail "one game: the game's own log was taken away while the game may run"
nightly || fail "one game: a run with nothing new ended with status $?"
cmp -s "$work/plrdata/players.dat" "$tmp/ref/plrdata/players.dat" || fail "one game: a run with nothing new booked kills"

# 2. The engine restarts: it deletes its log and writes a new one, the same
# night; the job runs throughout. When the game stops (the game service's
# ExecStopPost), the new log joins the night's log.
new_game restart
write_slowly "$tmp/evening1.log" "$game/qconsole.log" &
writer=$!
nightly_while_writing "restart, first log"
rm "$game/qconsole.log"
write_slowly "$tmp/evening2.log" "$game/qconsole.log" &
writer=$!
nightly_while_writing "restart, second log"
nightly || fail "restart: the run after the game wrote ended with status $?"
grep -q 'is added to .* when the game stops' "$tmp/err" ||
  fail "restart: no word of the log kept aside: $(cat "$tmp/err")"
names=$(cd "$work/logs" && ls)
nightly --game-stopped || fail "restart: the run when the game stopped ended with status $? ($(cat "$tmp/err"))"
[ ! -e "$game/qconsole.log" ] || fail "restart: the game's log is still the game's after it stopped"
cat "$tmp/evening1.log" "$tmp/evening2.log" >"$tmp/both.log"
names=$(cd "$work/logs" && ls)
case "$names" in
  [0-9][0-9][0-9][0-9][0-9].log) check_booked_once "$names" "$tmp/both.log" ;;
  *) fail "restart: logs/ holds $names after the game stopped" ;;
esac

# 3. The same with a pid file (one that is not there tells nothing), and the
# new log still written on a later night (its last change a day on): it is
# read under that night's name.
new_game pidfile
game_pid=$tmp/pidfile/game.pid
sleep 600 >/dev/null 2>&1 &
game_process=$!
echo "$game_process" >"$game_pid"
write_slowly "$tmp/evening1.log" "$game/qconsole.log"
game_pid=$tmp/pidfile/no-such.pid
nightly || fail "pid file: the run with a pid file that is not there ended with status $?"
[ -f "$game/qconsole.log" ] || fail "pid file: a pid file that is not there took the log away from the game"
game_pid=$tmp/pidfile/game.pid
nightly || fail "pid file: first run ended with status $?"
first=$(cd "$work/logs" && ls)
rm "$game/qconsole.log"
head -c 5000 "$tmp/evening2.log" >"$game/qconsole.log"
nightly || fail "pid file: the run with the second log ended with status $?"
touch -d 'now + 1 day' "$game/qconsole.log"
nightly || fail "pid file: the run on the later night ended with status $?"
second=$(date -d "@$(($(stat -c %Y "$game/qconsole.log") - 21600))" +%y%j).log
[ "$second" != "$first" ] && [ -f "$work/logs/$second" ] && [ "$work/logs/$second" -ef "$game/qconsole.log" ] ||
  fail "pid file: the log of the later night is not logs/$second: $(ls "$work/logs")"
[ -f "$work/html/${second%.log}index.htm" ] || fail "pid file: the later night's log was not read"
tail -c +5001 "$tmp/evening2.log" >>"$game/qconsole.log"
kill "$game_process"
wait "$game_process" 2>/dev/null
game_process=""
nightly || fail "pid file: the run after the game stopped ended with status $?"
[ ! -e "$game/qconsole.log" ] || fail "pid file: the game's log is still the game's after the game stopped"
cmp -s "$work/logs/$first" "$tmp/evening1.log" || fail "pid file: the first night's log lost bytes"
cmp -s "$work/logs/$second" "$tmp/evening2.log" || fail "pid file: the later night's log lost bytes"
reference "$tmp/evening1.log" "$first"
cp "$tmp/evening2.log" "$tmp/ref/$second"
(cd "$tmp/ref" && "$fragsum_binary" "$second" >/dev/null) || fail "the reference run over $second failed"
cmp -s "$work/plrdata/players.dat" "$tmp/ref/plrdata/players.dat" ||
  fail "pid file: players.dat is not that of one run over each night's log"
game_pid=""

# 4. Lines the game writes while fragsum reads the log (here: just after
# fragsum read it, before the job ends) are read by the next run. And a log
# with no level yet (the game has just started) is no failure.
new_game during
head -c 20000 "$tmp/evening1.log" >"$game/qconsole.log"
fragsum_wrapper=$tmp/during/fragsum-then-write
cat >"$fragsum_wrapper" <<WRAPPER
#!/bin/sh
"$fragsum_binary" "\$@"
status=\$?
tail -c +20001 "$tmp/evening1.log" >>"$game/qconsole.log"
exit \$status
WRAPPER
chmod +x "$fragsum_wrapper"
nightly || fail "during: the run ended with status $?"
fragsum_wrapper=""
nightly || fail "during: the run after it ended with status $?"
check_booked_once "$(cd "$work/logs" && ls)" "$tmp/evening1.log"
new_game nolevel
printf 'Console initialized.\n' >"$game/qconsole.log"
nightly || fail "no level: the job ended with status $? ($(cat "$tmp/err"))"
[ -z "$(find "$web" -name '*OUT.txt')" ] || fail "no level: an OUT.txt was published"

# 5. A job stopped while it joined a held log to its night's log (after the
# joined log was made, before or after its rename): the next run finishes
# the join, and nothing is joined twice.
for stopped_at in before-rename after-rename; do
  new_game "joining-$stopped_at"
  mkdir -p "$work/logs"
  head -c 30000 "$tmp/evening1.log" >"$work/logs/27001.log"
  tail -c +30001 "$tmp/evening1.log" >"$work/logs/27001-2.held"
  : >"$work/logs/27001-2.held.joined"
  if [ "$stopped_at" = before-rename ]; then
    cp "$tmp/evening1.log" "$work/logs/27001.log.new"
  else
    cp "$tmp/evening1.log" "$work/logs/27001.log"
  fi
  nightly --game-stopped || fail "joining, stopped $stopped_at: the run ended with status $? ($(cat "$tmp/err"))"
  [ "$(cd "$work/logs" && ls)" = 27001.log ] || fail "joining, stopped $stopped_at: logs/ holds $(ls "$work/logs")"
  check_booked_once 27001.log "$tmp/evening1.log"
done

# 6. With the history on, the page of all nights, the web folder's index,
# is published.
new_game history
printf '****history\r\n*****\r\n' >>"$work/fragsum.ini"
cp "$tmp/evening1.log" "$game/qconsole.log"
nightly || fail "history: the job ended with status $? ($(cat "$tmp/err"))"
[ -f "$web/nights.htm" ] || fail "history: no nights.htm in the web folder"
(cd "$work/html" && find . -type f ! -name '*OUT.txt' | sort) >"$tmp/want"
(cd "$web" && find . -type f | sort) >"$tmp/got"
cmp -s "$tmp/want" "$tmp/got" ||
  fail "history: the web folder does not hold exactly the pages without OUT.txt: $(diff "$tmp/want" "$tmp/got")"

# 7. Failures: each ends the job with a status other than 0 and a line on
# stderr, and publishes nothing.
new_game failures
cp "$tmp/evening1.log" "$game/qconsole.log"
mkdir -p "$home/.local/bin.off"
: >"$tmp/a-file"
# case | what is done first | the stderr that must come
while IFS='|' read -r case setup message; do
  case $case in "" | \#*) continue ;; esac
  rm -rf "$web" "$work/html" "$work/plrdata" "$work/logs"
  mkdir -p "$web"
  configuration "$work"
  web_saved=$web
  eval "$setup"
  nightly
  status=$?
  [ "$status" -ne 0 ] || fail "$case: the job ended with status 0"
  grep -q "$message" "$tmp/err" || fail "$case: stderr does not say \"$message\": $(cat "$tmp/err")"
  [ -z "$(ls -A "$web_saved" 2>/dev/null)" ] || fail "$case: something was published"
  rm -f "$home/.local/bin/rsync"
  web=$web_saved
done <<'CASES'
web folder missing, parent a file|web=$tmp/a-file/web|cannot publish into .*a-file/web
web folder missing|rm -rf "$web"|cannot publish into
rsync fails|printf '#!/bin/sh\necho rsync: write failed >&2\nexit 23\n' >"$home/.local/bin/rsync"; chmod +x "$home/.local/bin/rsync"|rsync could not publish
fragsum fails (no fragsum.ini)|rm "$work/fragsum.ini"|ended with status 1
CASES

[ "$failures" -eq 0 ] || exit 1
echo "ok: the nightly job"

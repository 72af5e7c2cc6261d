#!/bin/sh
# scripts/need as each kind of user meets it: root, a user whom sudo lets in
# without or with a password, one whom sudo refuses, one without sudo. The
# commands it calls (id, sudo, apt-get) are stand-ins on PATH that record
# what they were asked; nothing is installed. Every case misses g++, make
# and cmake, since PATH holds the stand-ins only (and the libraries the
# build needs, when this machine lacks them).
set -u
need="$(cd "$(dirname "$0")/../.." && pwd)/scripts/need"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin="$work/bin"
mkdir "$bin"
ln -s "$(command -v env)" "$bin/env"

cat >"$bin/id" <<'STAND_IN'
#!/bin/sh
case "$1" in -u) echo "$FAKE_UID" ;; *) echo bob ;; esac
STAND_IN
cat >"$bin/apt-get" <<'STAND_IN'
#!/bin/sh
echo "apt-get $*" >>"$CALLS"
STAND_IN
# FAKE_SUDO: nopass (lets in without a password), password (asks for one,
# which is typed right), wrong (asks, the password is wrong), refuses.
cat >"$bin/sudo" <<'STAND_IN'
#!/bin/sh
echo "sudo $*" >>"$CALLS"
if [ "$1" = -n ]; then
  case "$FAKE_SUDO" in
    nopass) shift; [ "$1" = -v ] && exit 0; "$@"; exit $? ;;
    refuses) echo "Sorry, user bob may not run sudo on host." >&2 ;;
    *) echo "sudo: a password is required" >&2 ;;
  esac
  exit 1
fi
# Asked once (sudo -v), the password is kept for the calls after it.
if [ "$1" = -v ]; then
  case "$FAKE_SUDO" in
    refuses) echo "Sorry, user bob may not run sudo on host." >&2; exit 1 ;;
    wrong) echo "[sudo] password for bob: " >&2; echo "sudo: 3 incorrect password attempts" >&2; exit 1 ;;
    password) echo "[sudo] password for bob: " >&2 ;;
  esac
  exit 0
fi
"$@"
STAND_IN
chmod +x "$bin/id" "$bin/apt-get" "$bin/sudo"

failures=0
# check NAME UID SUDO(none|nopass|password|wrong|refuses) STATUS STDERR-PATTERN CALLS-PATTERN
check() {
  name=$1 uid=$2 sudo=$3 want_status=$4 err_pattern=$5 calls_pattern=$6
  if [ "$sudo" = none ]; then chmod -x "$bin/sudo"; mv "$bin/sudo" "$work/sudo.off"; fi
  : >"$work/calls"
  CALLS="$work/calls" FAKE_UID=$uid FAKE_SUDO=$sudo PATH="$bin" /bin/sh "$need" build \
    >"$work/out" 2>"$work/err"
  status=$?
  if [ "$sudo" = none ]; then mv "$work/sudo.off" "$bin/sudo"; chmod +x "$bin/sudo"; fi
  calls=$(tr '\n' ';' <"$work/calls")
  err=$(tr '\n' ';' <"$work/err")
  ok=yes
  [ "$status" -eq "$want_status" ] || ok=no
  case "$err" in $err_pattern) ;; *) ok=no ;; esac
  case "$calls" in $calls_pattern) ;; *) ok=no ;; esac
  if [ $ok = no ]; then
    echo "FAILED: $name: status $status (want $want_status)"
    echo "  stderr: $err"
    echo "  calls:  $calls"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

hint='*Ask root to run:;  apt-get update \&\& apt-get install g++ make cmake*;'
install='apt-get update;apt-get install -y --no-install-recommends g++ make cmake*;'
check "root installs at once" 0 none 0 'scripts/need: installing g++ make cmake*;' "$install"
check "no sudo: the line for root" 1000 none 1 "*not root and sudo is not installed$hint" ''
check "sudo refuses: the line for root, no prompt" 1000 refuses 1 \
  "*sudo does not let bob install$hint" 'sudo -n true;sudo -n -v;'
check "sudo without a password" 1000 nopass 0 'scripts/need: installing g++ make cmake through sudo*' \
  'sudo -n true;sudo -v;sudo apt-get update;apt-get update;sudo env * apt-get install *;apt-get install -y --no-install-recommends g++ make cmake*;'
# The line saying what will be installed comes before the password prompt.
check "sudo asks for the password after one line" 1000 password 0 \
  'scripts/need: installing g++ make cmake* through sudo apt-get (sudo may ask for your password);\[sudo\] password for bob: ;' \
  'sudo -n true;sudo -n -v;sudo -v;sudo apt-get update;apt-get update;sudo env * apt-get install *;apt-get install -y --no-install-recommends g++ make cmake*;'
check "a wrong password: the line for root" 1000 wrong 1 \
  "scripts/need: installing*;\[sudo\] password for bob: ;*incorrect*sudo did not let bob install$hint" \
  'sudo -n true;sudo -n -v;sudo -v;'
for tool in g++ make cmake; do ln -s "$bin/id" "$bin/$tool"; done
check "nothing missing: nothing done" 1000 refuses 0 '' ''
[ "$failures" -eq 0 ]

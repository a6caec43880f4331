#!/usr/bin/env bash
# The rights of a panel PC with real accounts, made here and removed at the end: an installation
# set up as docs/kiosk.md says, the kiosk account running the host and the panel on it, and root
# running xtavolin-users. The kiosk account can raise no level; the lockout is kept in the state
# folder; the panel refuses an installation the kiosk could change; xtavolin-users as root
# refuses links and folders another account can change.
#   kiosk_rights_test.sh BIN_DIR DEMO_DIR
# Exit 77 (skipped) when not run as root, or without useradd.
set -euo pipefail
bin=$1
demo=$2
[ "$(id -u)" -eq 0 ] || { echo "needs root to make the accounts"; exit 77; }
command -v useradd >/dev/null || { echo "useradd is not installed"; exit 77; }

kiosk="xtk$$"
other="xto$$"
work=$(mktemp -d /tmp/xt-kiosk-rights-XXXXXX)
cleanup() {
  userdel "$kiosk" 2>/dev/null || true
  userdel "$other" 2>/dev/null || true
  groupdel "$kiosk" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$kiosk"
useradd --system --no-create-home --shell /usr/sbin/nologin "$other"
chmod 0755 "$work"
# The programs where the accounts reach them: a build in a folder of the caller's alone (a
# private temporary clone, a home) is out of their reach.
cp -r "$bin" "$work/bin"
chmod -R a+rX "$work/bin"
bin=$work/bin
# The leak checker's suppressions of a sanitizer build likewise.
if [[ ${LSAN_OPTIONS:-} =~ suppressions=([^:]+) ]]; then
  install -m 0644 "${BASH_REMATCH[1]}" "$work/lsan.supp"
  export LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/$work/lsan.supp}
fi
install=$work/srv
state=$work/state
as_kiosk() { runuser -u "$kiosk" -- env XTAVOLIN_STATE="$state" QT_QPA_PLATFORM=offscreen "$@"; }

# The installation as docs/kiosk.md sets it up (scripts/kiosk-rights; the kiosk's group).
cp -r "$demo" "$install"
"$(dirname "$0")/../../scripts/kiosk-rights" "$install" "$kiosk"
install -d -o "$kiosk" -g "$kiosk" -m 0750 "$state"
printf 'a-password\n' | "$bin/xtavolin-users" --install "$install" --password-stdin \
  add anna --level 5 >/dev/null || fail "root could not add a user"

# The kiosk signs in, and a wrong password is counted in the state folder.
out=$(printf 'create Tavolin\nshow\nsignin anna wrong\nsignin anna a-password\n' |
  as_kiosk "$bin/xtavolin-host" --install "$install" 2>&1) || fail "host: $out"
grep -q '^signin: Signed in: anna, level 5' <<<"$out" || fail "no sign-in: $out"
[ -f "$state/lockout.json" ] || fail "the lockout was not kept in the state folder"
[ ! -e "$install/Users/lockout.json" ] || fail "the lockout went into Users/"
as_kiosk "$bin/xtavolin-panel" --install "$install" --screenshot "$state/panel.png" >"$work/panel.out" 2>&1 ||
  fail "the panel did not run on the installation as docs/kiosk.md sets it up: $(cat "$work/panel.out")"
[ -s "$state/panel.png" ] || fail "no screenshot"

# What the kiosk account tried in the field, each refused by the rights.
attempts=(
  "mv $install/Users $install/Users.old"
  "mkdir $install/Users2"
  "cp $install/Users/users.json $work/x && cp $work/x $install/Users/users.json"
  "sh -c 'echo x >>$install/runtime.ini'"
  "mv $install/Tavolin/Tavolin.ini $install/Tavolin/old.ini"
  "touch $install/Users/more.json"
)
for attempt in "${attempts[@]}"; do
  if runuser -u "$kiosk" -- sh -c "$attempt" 2>/dev/null; then fail "the kiosk could: $attempt"; fi
done

# The old documented rights (the group may write everything): the panel refuses, naming why.
chmod -R g+rwX "$install"
if as_kiosk "$bin/xtavolin-panel" --install "$install" --screenshot "$work/p2.png" \
  >"$work/refused.out" 2>&1; then
  fail "the panel ran on an installation the kiosk could change"
else
  status=$?
fi
[ "$status" -eq 3 ] || fail "the refusal's status is $status, not 3"
grep -q "refusing the installation: the folder '$install' can be changed by this account" \
  "$work/refused.out" || fail "the refusal does not name the folder: $(cat "$work/refused.out")"
# The same installation owned by the account that runs it is its own: accepted.
chown -R "$other" "$install"
install -d -o "$other" -m 0700 "$work/run"
runuser -u "$other" -- env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" \
  "$bin/xtavolin-panel" --install "$install" --screenshot "$work/run/p3.png" >"$work/own.out" 2>&1 ||
  fail "an installation of one's own was refused: $(cat "$work/own.out")"

# Root's xtavolin-users: a folder another account may change, and links, are refused.
chown -R root "$install" && chmod -R go-w "$install"
chown "$other" "$install"
printf 'b-password\n' | "$bin/xtavolin-users" --install "$install" --password-stdin \
  add bert --level 5 >"$work/u1.out" 2>&1 && fail "root wrote into a folder another account owns"
grep -q "can be changed by another account than root" "$work/u1.out" || fail "$(cat "$work/u1.out")"
chown root "$install"
mkdir "$work/elsewhere"
mv "$install/Users" "$work/elsewhere/Users"
ln -s "$work/elsewhere/Users" "$install/Users"
printf 'b-password\n' | "$bin/xtavolin-users" --install "$install" --password-stdin \
  add bert --level 5 >"$work/u2.out" 2>&1 && fail "root followed a link out of the installation"
grep -q "is a symbolic link" "$work/u2.out" || fail "$(cat "$work/u2.out")"
grep -q '"bert"' "$work/elsewhere/Users/users.json" && fail "bert was written through the link"
echo "ok"

#!/usr/bin/env bash
# kmp_runner --host-clock: sixteen ports on host time pass the demo's disk pass (every port its
# own letter, nobody's transfer held up by another's), and the workers' waits for the named locks
# follow the pass; the measured read/write passes queue for SpeedTestLock. Without the flag no
# lock waits are shown.
#   runner_host_clock.sh KMP_RUNNER WORK_FOLDER
set -uo pipefail
# shellcheck source=runner_settings.sh
source "$(dirname "$0")/runner_settings.sh"
runner=$1 work=$2
rm -rf "$work" && mkdir -p "$work"

write_settings "$work/pass.ini" EnSWCopy=0 EnFolderCompare=0
"$runner" --host-clock --settings "$work/pass.ini" --ports 16 >"$work/host.out" 2>"$work/host.err" ||
  { tail -30 "$work/host.err" >&2; fail "the 16-port pass on host time did not pass"; }
[ "$(tail -n1 "$work/host.out")" = PASS ] || fail "no PASS line"
[ "$(grep -c $'\tPass$' "$work/host.out")" -eq 16 ] || { cat "$work/host.out" >&2; fail "not every port passed"; }
for lock in RelinkLock SpeedTestLock DVUSBAcess "other locks"; do
  grep -q "^lock wait $lock: [0-9.]* ms in [0-9]* waits, longest [0-9.]* ms$" "$work/host.err" ||
    { cat "$work/host.err" >&2; fail "no wait line for $lock"; }
done
grep -q '^lock wait SpeedTestLock: [0-9.]* ms in 0 waits' "$work/host.err" &&
  fail "sixteen measured read/write passes never waited for SpeedTestLock"

"$runner" --settings "$work/pass.ini" --ports 2 >"$work/virtual.out" 2>"$work/virtual.err" ||
  fail "the pass on bench time did not pass"
grep -q '^lock wait' "$work/virtual.err" && fail "lock waits shown on bench time"
echo "host-clock pass and lock waits as expected"

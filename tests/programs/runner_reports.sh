#!/usr/bin/env bash
# What kmp_runner tells about a pass: the debugger lines of a failed pass (the last ones, or all
# with --verbose), none after a pass that passed, and the refusal of fixture-mode settings.
#   runner_reports.sh KMP_RUNNER WORK_FOLDER
set -uo pipefail
# shellcheck source=runner_settings.sh
source "$(dirname "$0")/runner_settings.sh"
runner=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
refused='R/W test size 99999 MiB refused'

# A R/W test size beyond the limit fails every port's test with one debugger line each.
write_settings "$work/rw.ini" RWDataSize=99999 EnSWCopy=0 EnFolderCompare=0
"$runner" --settings "$work/rw.ini" --ports 2 >"$work/fail.out" 2>"$work/fail.err"
[ $? -eq 1 ] || fail "a failed pass does not exit 1"
[ "$(tail -n1 "$work/fail.out")" = FAIL ] || fail "no FAIL line"
grep -q "the run's last 2 debugger lines" "$work/fail.err" || { cat "$work/fail.err" >&2; fail "a FAIL shows no debugger lines"; }
[ "$(grep -c "^  $refused" "$work/fail.err")" -eq 2 ] || fail "the failed ports' lines are not shown"
grep -q "$refused" "$work/fail.out" && fail "debugger lines reached standard output"

"$runner" --settings "$work/rw.ini" --ports 2 --verbose >"$work/verbose.out" 2>"$work/verbose.err"
[ $? -eq 1 ] || fail "--verbose changed the exit code"
grep -q "the run's debugger output (2 lines)" "$work/verbose.err" || fail "--verbose shows no debugger output"
[ "$(grep -c "^  $refused" "$work/verbose.err")" -eq 2 ] || fail "--verbose does not show every line"

write_settings "$work/pass.ini" EnSWCopy=0 EnFolderCompare=0
"$runner" --settings "$work/pass.ini" --ports 1 >"$work/pass.out" 2>"$work/pass.err" ||
  { cat "$work/pass.err" >&2; fail "the passing settings did not pass"; }
grep -q "debugger" "$work/pass.err" && fail "a pass that passed shows debugger lines"

# The Type-C fixture's pass is three phases that only the console runs.
write_settings "$work/fixture.ini" EnEPPTypeC=1
"$runner" --settings "$work/fixture.ini" --work "$work/fixture" >"$work/fixture.out" 2>"$work/fixture.err"
[ $? -eq 2 ] || fail "fixture-mode settings do not exit 2"
grep -q "fixture's three phases run in the console" "$work/fixture.err" || fail "no word on where the fixture runs"
[ -s "$work/fixture.out" ] && fail "fixture-mode settings printed port lines"
ls "$work/fixture/program/log/"2*.txt >/dev/null 2>&1 && fail "fixture-mode settings wrote log rows"
echo "debugger lines and the fixture refusal as expected"

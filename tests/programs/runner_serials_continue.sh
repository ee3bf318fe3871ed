#!/usr/bin/env bash
# Two kmp_runner passes in one work folder with the EEPROM update on: the second goes on from the
# serial numbers and the yield the first left; the operator's settings file is never written; a
# changed settings file replaces the work folder's copy.
#   runner_serials_continue.sh KMP_RUNNER WORK_FOLDER
set -uo pipefail
# shellcheck source=runner_settings.sh
source "$(dirname "$0")/runner_settings.sh"
runner=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
given="$work/given.ini"
write_settings "$given" String3Inc=1 EnEEPROMUpdate=1 EnFWUpdate=1 MPEEPROMToLog=1 EnPartition=0 EnFormat=0 EnRWTest=0 \
  EnSWCopy=0 EnFolderCompare=0
cp "$given" "$work/given.before"
bench="$work/bench"
copy="$bench/program/DVMassProd.ini"

# The serial written to the first port, from the identity cell of the log's row for it.
first_port_serial() { grep -a $'\t' "$bench"/program/log/2*.txt | sed -n "$1p" | cut -f4 | awk -F' / ' '{print $5}' | tr -d ' \t'; }

pass() {
  "$runner" --settings "$given" --ports 2 --work "$bench" >"$work/run$1.out" 2>"$work/run$1.err"
  local code=$?
  [ $code -eq 0 ] || { cat "$work/run$1.out" "$work/run$1.err" >&2; fail "run $1: exit $code"; }
}

pass 1
[ "$(setting_value "$copy" String3)" = 000000000003 ] || fail "after run 1 the copy holds String3=$(setting_value "$copy" String3), not 000000000003"
pass 2
grep -q "going on from the settings the last run left" "$work/run2.err" || fail "run 2 did not say it goes on"
[ "$(setting_value "$copy" String3)" = 000000000005 ] || fail "after run 2 the copy holds String3=$(setting_value "$copy" String3), not 000000000005"
first=$(first_port_serial 2) second=$(first_port_serial 4)
{ [ -n "$first" ] && [ "$first" != "$second" ]; } || fail "port 1 got serial '$first' in run 1 and '$second' in run 2"
[ "$(setting_value "$bench/program/log/Kestrin.log" TotalTestCount)" = 4 ] || fail "the yield did not count both runs"
cmp -s "$given" "$work/given.before" || fail "the --settings file was written"

# A changed settings file starts from its own values again.
sed -i 's|^String3=.*\r$|String3=000000000100\r|' "$given"
pass 3
grep -q "they replace its copy" "$work/run3.err" || fail "run 3 did not say the settings replace the copy"
[ "$(setting_value "$copy" String3)" = 000000000102 ] || fail "after run 3 the copy holds String3=$(setting_value "$copy" String3), not 000000000102"
# The copy itself named as the settings: refused, since the pass would write it.
cp "$copy" "$work/copy.before"
"$runner" --settings "$copy" --ports 2 --work "$bench" >/dev/null 2>"$work/run4.err"
[ $? -eq 2 ] || fail "the work folder's own copy as --settings does not exit 2"
cmp -s "$copy" "$work/copy.before" || fail "the copy named as --settings was written"
echo "serials go on across runs in one work folder: $first, then $second"

#!/usr/bin/env bash
# kmp_passhash with a phrase on standard input prints one settings line of a salted hash, a new
# salt each time; an empty phrase or an unknown argument is refused.
#   passhash_stdin.sh KMP_PASSHASH
set -uo pipefail
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
passhash=$1
form='pbkdf2-sha256\$[0-9]+\$[A-Za-z0-9+/]+=*\$[A-Za-z0-9+/]+=*'
first=$(printf 'line phrase\n' | "$passhash") || fail "a phrase on standard input: exit $?"
[[ $first =~ ^EngPassHash=$form$ ]] || fail "unexpected line: $first"
second=$(printf 'line phrase\n' | "$passhash") || fail "second run failed"
[ "$first" != "$second" ] || fail "two runs gave the same salt"
customer=$(printf 'line phrase\n' | "$passhash" --customer) || fail "--customer failed"
[[ $customer =~ ^CustomerPassHash=$form$ ]] || fail "unexpected --customer line: $customer"
printf '' | "$passhash" >/dev/null 2>&1 && fail "an empty input was taken"
printf 'x\n' | "$passhash" --bad >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown argument does not exit 2"
echo "kmp_passhash: $first"

# Shared by the runner's program tests: a settings file of the demo pass with changes.
# shellcheck shell=bash

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

# write_settings FILE [KEY=VALUE...]: the demo's disk pass (partition, FAT32, R/W test, copy,
# compare), each KEY=VALUE replacing that key's line or added to its section's end.
write_settings() {
  local file=$1; shift
  printf '%s\r\n' '[setting]' 'WriteFileName=C:\kmp\pattern.txt' 'RWDataSize=2' 'MPResetWait=10' \
    'MPPassLabel=0' 'MPEEPROMToLog=0' 'EnEPPTypeC=0' \
    '[DVEXECUTE]' 'EnPartition=1' 'nPartitionTblFmt=0' 'EnFormat=1' 'DiskFormat=1' 'DiskLabel=KESTRIN' \
    'EnRWTest=1' 'EnSWCopy=1' 'SwImgPath=C:\kmp\software' 'SwDstFolder=software' 'EnFolderCompare=1' \
    'bAdvenceCompare=1' 'EnEEPROMUpdate=0' 'EnFWUpdate=0' 'FwFileName=C:\kmp\firmware.bin' 'EnVenderCheck=0' \
    '[DVEEPROM]' 'String3=000000000001' 'String3Inc=0' 'StringMaxSn=FFFF' >"$file"
  local pair
  for pair in "$@"; do
    grep -q "^${pair%%=*}=" "$file" || fail "write_settings: no key ${pair%%=*}"
    sed -i "s|^${pair%%=*}=.*\r\$|${pair}\r|" "$file"
  done
}

# The value of KEY in a settings file, without its CR.
setting_value() { grep -m1 "^$2=" "$1" | cut -d= -f2- | tr -d '\r'; }

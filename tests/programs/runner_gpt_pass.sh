#!/usr/bin/env bash
# kmp_runner partitions as GPT and formats FAT32, then NTFS, on 4 ports: the pass passes, sgdisk
# finds no problem in any disk image, and the data partition holds the file system asked for.
#   runner_gpt_pass.sh KMP_RUNNER WORK_FOLDER
set -uo pipefail
# shellcheck source=runner_settings.sh
source "$(dirname "$0")/runner_settings.sh"
runner=$1 work=$2
command -v sgdisk >/dev/null || fail "sgdisk (Debian's gdisk) is missing"
rm -rf "$work" && mkdir -p "$work"
for case in 1:vfat 0:ntfs; do
  format=${case%%:*} type=${case#*:}
  dir="$work/format$format"
  write_settings "$work/gpt$format.ini" nPartitionTblFmt=1 DiskFormat="$format"
  "$runner" --settings "$work/gpt$format.ini" --ports 4 --work "$dir" >"$dir.out" 2>"$dir.err"
  code=$?
  [ $code -eq 0 ] || { cat "$dir.out" "$dir.err" >&2; fail "DiskFormat=$format: exit $code, not 0"; }
  [ "$(tail -n1 "$dir.out")" = PASS ] || fail "DiskFormat=$format: no PASS line"
  [ "$(grep -c $'\tPass$' "$dir.out")" -eq 4 ] || { cat "$dir.out" >&2; fail "DiskFormat=$format: not 4 passed ports"; }
  for i in 0 1 2 3; do
    image="$dir/bridge$i-master.img"
    verify=$(sgdisk -v "$image" 2>&1)
    grep -q "No problems found" <<<"$verify" || { echo "$verify" >&2; fail "sgdisk -v on $image"; }
    # The data partition is the second (after the reserved one).
    start=$(sgdisk -i 2 "$image" | sed -n 's/^First sector: \([0-9]*\).*/\1/p')
    [ -n "$start" ] || fail "$image has no second partition"
    found=$(blkid -p -O $((start * 512)) -o value -s TYPE "$image" 2>/dev/null)
    [ "$found" = "$type" ] || fail "$image partition 2 holds '$found', not $type"
  done
done
echo "GPT with FAT32 and NTFS on 4 ports: PASS, partition tables clean"

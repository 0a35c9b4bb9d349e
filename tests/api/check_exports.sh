#!/usr/bin/env bash
# Checks that libqvx.so exports only entries declared in qvx.h: every
# defined dynamic symbol starts with qvx_ and is one of the header's names.
# Usage: check_exports.sh <libqvx.so> <qvx.h>
set -euo pipefail
library=$1 header=$2

declared=$(grep -oE '\bqvx_[a-z0-9_]+[[:space:]]*\(' "$header" | tr -d ' (' | sort -u)
exported=$(nm -D --defined-only "$library" | awk 'NF >= 2 { sub(/@.*/, "", $NF); print $NF }' | sort -u)

if [[ -z $exported ]]; then
  echo "no symbol is exported from $library"
  exit 1
fi
status=0
while read -r symbol; do
  if [[ $symbol != qvx_* ]]; then
    echo "exported but not an entry: $symbol"
    status=1
  elif ! grep -qxF "$symbol" <<<"$declared"; then
    echo "exported but not declared in the header: $symbol"
    status=1
  fi
done <<<"$exported"
if ((status == 0)); then
  echo "$(wc -l <<<"$exported") symbol(s) exported, all of them declared entries"
fi
exit $status

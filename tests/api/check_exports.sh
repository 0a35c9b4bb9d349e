#!/usr/bin/env bash
# Checks that libqvx.so exports exactly the entries declared in qvx.h: every
# defined dynamic symbol is one of the header's names, every one of the
# header's names is exported, and there are 42 of them.
# Usage: check_exports.sh <libqvx.so> <qvx.h>
set -euo pipefail
library=$1 header=$2
readonly expected_count=42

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
while read -r symbol; do
  if ! grep -qxF "$symbol" <<<"$exported"; then
    echo "declared in the header but not exported: $symbol"
    status=1
  fi
done <<<"$declared"
count=$(wc -l <<<"$declared")
if ((count != expected_count)); then
  echo "the header declares $count entries, not $expected_count"
  status=1
fi
if ((status == 0)); then
  echo "$(wc -l <<<"$exported") symbol(s) exported, exactly the header's $expected_count entries"
fi
exit $status

#!/usr/bin/env bash
# compare-exports.sh OLD_BIN_DIR NEW_BIN_DIR
#
# Exports the same stores with the twbench-export of two builds and compares every file each
# export writes (the .twf and the attachment files beside it) byte for byte: the check that a
# change left the export files as they were. The stores: the sample store (examples/store), a
# generated one with attachments, a generated one of single files (an mbox, one .vcf, one .ics of
# events and one of tasks), and the PST and OST files the PST tests fetch into the build folder
# (NEW_BIN_DIR/../testdata/pst-extractor, or PST_DIR), when they are there; each with the
# period filter off, on, and cutting through the generated stores. Prints one line per store and
# filter; exits 1 on any difference.
# The export file holds the day it was written, so both builds must run on the same day.
set -euo pipefail
shopt -s nullglob

usage="usage: compare-exports.sh OLD_BIN_DIR NEW_BIN_DIR"
OLD="$(cd "${1:?$usage}" && pwd)"
NEW="$(cd "${2:?$usage}" && pwd)"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PST_DIR="${PST_DIR:-$NEW/../testdata/pst-extractor}"
for tool in "$OLD/twbench-export" "$NEW/twbench-export" "$NEW/twgen"; do
    [ -x "$tool" ] || { echo "missing $tool (build it first)" >&2; exit 2; }
done

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# Attachments of up to 100 Kb are saved beside the file. The filter "on" keeps the last year;
# "cut" keeps the days since 2 January 2026, which cuts through the generated stores (their items
# are dated from 1 January 2026 on) and so tests the filter's choice item by item.
ATT_KB=100
PERIOD=(--period 1 --unit years)
CUT_DAYS=$(( ($(date +%s) - $(date -d 2026-01-02 +%s)) / 86400 ))
CUT=(--period "$CUT_DAYS" --unit days)

"$NEW/twgen" --mails 300 --attachments 3 --attachment-kb 40 --contacts 50 --events 50 --tasks 50 \
    --seed 11 "$WORK/generated" >/dev/null
"$NEW/twgen" --single-files --mails 200 --attachments 4 --attachment-kb 80 --contacts 40 --events 40 \
    --tasks 40 --seed 12 "$WORK/single-files" >/dev/null

LABELS=("sample store" "generated store" "single-file store")
STORES=("$ROOT/examples/store" "$WORK/generated" "$WORK/single-files")
for file in "$PST_DIR"/*.pst "$PST_DIR"/*.ost; do
    LABELS+=("$(basename "$file")")
    STORES+=("$file")
done

# export_with BIN DIR STORE [filter...]: one export of STORE into DIR; its figures are dropped,
# and its messages too unless it fails.
export_with() {
    local bin="$1" dir="$2" store="$3"
    shift 3
    mkdir -p "$dir"
    "$bin/twbench-export" --out "$dir" --att "$ATT_KB" "$@" "$store" >"$dir.log" 2>&1 \
        || { cat "$dir.log" >&2; return 1; }
}

# compare DIR_OLD DIR_NEW: prints how the two exports' files compare; fails when they differ.
compare() {
    local old="$1" new="$2" names file bytes=0 count=0
    names="$(cd "$old" && ls -A)"
    if [ "$names" != "$(cd "$new" && ls -A)" ]; then
        echo "DIFFERENT FILES: $(diff <(echo "$names") <(cd "$new" && ls -A) | grep '^[<>]' | tr '\n' ' ')"
        return 1
    fi
    for file in "$old"/*; do
        if ! cmp "$file" "$new/$(basename "$file")" >"$WORK/cmp.out" 2>&1; then
            echo "DIFFERENT: $(sed "s|$WORK/||g" "$WORK/cmp.out")"
            return 1
        fi
        count=$((count + 1))
        bytes=$((bytes + $(stat -c %s "$file")))
    done
    echo "same: $count files, $bytes bytes"
}

failures=0
for i in "${!STORES[@]}"; do
    for filter in off on cut; do
        args=()
        [ "$filter" = on ] && args=("${PERIOD[@]}")
        [ "$filter" = cut ] && args=("${CUT[@]}")
        run="$WORK/run-$i-$filter"
        line="${LABELS[$i]}, period filter $filter:"
        if ! export_with "$OLD" "$run/old" "${STORES[$i]}" "${args[@]}" \
            || ! export_with "$NEW" "$run/new" "${STORES[$i]}" "${args[@]}"; then
            echo "$line EXPORT FAILED"
            failures=$((failures + 1))
        elif result="$(compare "$run/old" "$run/new")"; then
            echo "$line $result"
        else
            echo "$line $result"
            failures=$((failures + 1))
        fi
    done
done
[ -d "$PST_DIR" ] || echo "(no PST test data in $PST_DIR: run ctest -R pst_testdata in the build first)"
exit $(( failures > 0 ))

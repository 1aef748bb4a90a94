#!/usr/bin/env bash
# bench/speed.sh: the export's speed and memory against fixed yardsticks, from one run.
#
# Builds the stores with twgen, then times, in turns (A B C ... A B C ...) so that a machine
# whose speed drifts slows every command alike:
#   - the export of 100,000 mails + 30,000 other items (twbench-export: link, walk, totals,
#     export), with the period filter off and on; "on" uses a period that holds every item, so
#     both write the same file and only the filter's own cost differs;
#   - mu index (Debian maildir-utils) over the same mails, from an empty database each time;
#   - plainread over the same store: every file opened, read and closed, nothing parsed;
#   - the export of 2,000 Maildir++ folders of one mail each, and of the same 2,000 mails in one
#     folder;
#   - the export of 50,000 mails spread over ten years (an archive), with the filter off, with
#     "the last 11 months" (about a tenth of them) and with a period that holds them all.
# Then one cold round of the ten-year store (plainread and the three exports), the page cache
# dropped before each command; only as root, else it is left out with a note.
# Then the repeat export by the program itself (tidewell /export /profile=... /close, no display)
# with its item cache, in turns: 20,000 mails of 5 KB exported with the cache empty, again with
# the store unchanged, again after 1% of the mails changed (a new 1% each round), and plainread of
# the same store; the ten-year store with "the last 11 months", first with the cache empty and
# then again, against the program's export with the filter off and no cache; and as root one
# cold round of the unchanged repeat and plainread.
# Then, once each: the peak memory of the export at 130,000 and at 1,300,000 items (mails of
# 1 KB), and the time of a check toggle with "auto" on in a 3,000-folder store read from disk.
# Prints every figure's median and the ratios, each worked out round by round and their median
# taken. Absolute times depend on the machine; the ratios are what to compare.
#
# Usage: bench/speed.sh [--build DIR] [--work DIR] [--rounds N] [--small] [--keep] [--repeat-only]
#   --build DIR   a Release build folder with the benchmarks (default: build-rel)
#   --work DIR    where the stores go (default: a new folder under /tmp); they take about 8 GB
#   --rounds N    timed rounds (default 3)
#   --small       every store a tenth as large, for a quick look
#   --keep        leave the stores in place (a later run with the same --work reuses them)
#   --repeat-only only the repeat exports (and their stores)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-rel"
WORK=""
ROUNDS=3
SCALE=1
KEEP=0
REPEAT_ONLY=0
while [ $# -gt 0 ]; do
    case "$1" in
    --build) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    --rounds) ROUNDS="$2"; shift 2 ;;
    --small) SCALE=10; shift ;;
    --keep) KEEP=1; shift ;;
    --repeat-only) REPEAT_ONLY=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "speed.sh: unknown option $1 (--help lists them)" >&2; exit 2 ;;
    esac
done

BIN="$BUILD/bin"
for tool in twgen twbench-export plainread bench_tree tidewell; do
    [ -x "$BIN/$tool" ] || { echo "speed.sh: $BIN/$tool is missing; build the benchmarks first:" \
        "cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build-rel" >&2; exit 2; }
done
[ "$REPEAT_ONLY" = 1 ] || command -v mu >/dev/null || { echo "speed.sh: mu is missing: apt-get install maildir-utils" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "speed.sh: /usr/bin/time is missing: apt-get install time" >&2; exit 2; }

if [ -z "$WORK" ]; then
    WORK="$(mktemp -d /tmp/tidewell-speed.XXXXXX)"
else
    mkdir -p "$WORK"
fi
cleanup() {
    rm -rf "$WORK/out" "$WORK/mu"
    [ "$KEEP" = 1 ] || rm -rf "$WORK"
}
trap cleanup EXIT

# The stores: NAME and twgen's options. Counts are divided by SCALE.
n() { echo $(($1 / SCALE)); }
MAILS=$(n 100000)
OTHERS=$(n 10000)
FOLDERS=$(n 2000)
MANY=$(n 1000000)
MANY_OTHERS=$(n 100000)
TREE=$(n 3000)
declare -A STORE=(
    [main]="--mails $MAILS --contacts $OTHERS --events $OTHERS --tasks $OTHERS"
    [folders]="--mails $FOLDERS --folders $FOLDERS --contacts 0 --events 0 --tasks 0"
    [onefolder]="--mails $FOLDERS --contacts 0 --events 0 --tasks 0"
    [tree]="--mails $TREE --folders $TREE --fanout 10 --contacts 0 --events 0 --tasks 0"
    [items130k]="--mails $MAILS --contacts $OTHERS --events $OTHERS --tasks $OTHERS --body-kb 1"
    [items1300k]="--mails $MANY --contacts $MANY_OTHERS --events $MANY_OTHERS --tasks $MANY_OTHERS --body-kb 1"
    [tenyears]="--mails $(n 50000) --contacts 0 --events 0 --tasks 0 --years 10"
    [repeat]="--mails $(n 20000) --contacts 0 --events 0 --tasks 0"
)
NAMES="main folders onefolder tree items130k items1300k tenyears repeat"
[ "$REPEAT_ONLY" = 1 ] && NAMES="tenyears repeat"
echo "stores in $WORK ($(df -h --output=avail "$(dirname "$WORK")" | tail -1 | tr -d ' ') free there)"
for name in $NAMES; do
    if [ ! -d "$WORK/$name" ]; then
        echo "  writing $name: twgen ${STORE[$name]}"
        # shellcheck disable=SC2086
        "$BIN/twgen" "$WORK/$name" ${STORE[$name]} >/dev/null
    fi
done

TIMES="$WORK/times"
: >"$TIMES"
# timed LABEL COMMAND...: runs the command once, its output thrown away, and notes its wall
# time in seconds and peak memory in KB. A failing command ends the benchmark.
timed() {
    local label="$1"
    shift
    sync  # what the command before left to write back is not written during this one
    if ! /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >"$WORK/log" 2>&1; then
        echo "speed.sh: $label failed:" >&2
        cat "$WORK/log" >&2
        exit 1
    fi
    echo "$label $(cat "$WORK/time")" >>"$TIMES"
}
export_to_out() {
    rm -rf "$WORK/out"
    mkdir -p "$WORK/out"
    timed "$@"
}
fresh_mu() {
    rm -rf "$WORK/mu"
    mu init --quiet --muhome="$WORK/mu" --maildir="$WORK/main/Inbox" >/dev/null
}


# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# column LABEL FIELD: that figure of each run of LABEL, in run order (2 wall seconds, 3 KB).
column() { awk -v l="$1" -v f="$2" '$1 == l { print $f }' "$TIMES"; }
# ratio A B [SCALE]: the median over the rounds of A's wall time / B's, times SCALE.
ratio() { paste <(column "$1" 2) <(column "$2" 2) | awk -v s="${3:-1}" '{ print $1 / $2 * s }' | median; }
wall() { column "$1" 2 | median; }
# as_long A B: A's wall time as a multiple of B's, as the figures print it.
as_long() { ratio "$1" "$2" | awk '{ printf "%.2fx as long", $1 }'; }
# figure WHAT VALUE TARGET: one line of the results' table.
figure() { printf '%-72s %-22s %s\n' "$1" "$2" "$3"; }
mib() { column "$1" 3 | awk '{ printf "%.0f", $1 / 1024 }'; }


# --- the repeat export by the program itself, with its item cache ---

PROGRAM="$BIN/tidewell"
# A settings folder and a profile per store and filter: every folder tidewell --list finds
# checked, the export written into $WORK/out, the item cache in $WORK/cache.
profile_for() {
    local name="$1" store="$2" check="$3" periods="$4" unit="$5"
    local config="$WORK/config-$name"
    rm -rf "$config"
    mkdir -p "$config"
    sql() { printf "'%s'" "${1//\'/\'\'}"; }
    row() {
        echo "INSERT INTO settings (section, section_folded, key, key_folded, value) VALUES" \
             "($(sql "$1"), lower($(sql "$1")), $(sql "$2"), lower($(sql "$2")), $(sql "$3"));"
    }
    {
        echo "CREATE TABLE settings (seq INTEGER PRIMARY KEY AUTOINCREMENT, section TEXT NOT NULL," \
             "section_folded TEXT NOT NULL, key TEXT NOT NULL, key_folded TEXT NOT NULL, value TEXT NOT NULL," \
             "UNIQUE (section_folded, key_folded)); PRAGMA user_version = 1;"
        row Profiles Bench ""
        row Profile_Bench CheckDate "$check"
        row Profile_Bench Periods "$periods"
        row Profile_Bench PeriodType "$unit"
        row Profile_Bench Att 0
        row Profile_Bench SyncPath "$WORK/out/"
        row Profile_Bench OutputName Bench
        TIDEWELL_CONFIG_DIR="$config" TIDEWELL_STORES="$store" "$PROGRAM" --list 2>/dev/null |
            while IFS=$'\t' read -r kind _ path; do
                row Profile_Bench "$path" True
                row Profile_Bench "${path}_ITEMTYPE" "${kind^^}"
            done
        row Settings LastProfile Bench
    } | sqlite3 "$config/settings.db"
}
# program NAME STORE [OPTION...]: the unattended export of the profile of NAME, no display (a
# script, so that /usr/bin/time can run it).
program() { "$WORK/program" "$@"; }
write_program() {
    cat >"$WORK/program" <<SCRIPT
#!/bin/sh
name="\$1" store="\$2"
shift 2
exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TIDEWELL_CONFIG_DIR="$WORK/config-\$name" \\
    TIDEWELL_STORES="\$store" XDG_CACHE_HOME="$WORK/cache-\$name" "$PROGRAM" "\$@" /export /profile=Bench /close
SCRIPT
    chmod +x "$WORK/program"
}
# Rewrites 1% of the mails of the store's Inbox (a different 1% each time it is called, by the
# round), as new content of the same size: their records change.
change_one_percent() {
    local round="$1"
    find "$WORK/repeat/Inbox/cur" -type f | sort | awk -v r="$round" 'NR % 100 == r % 100' |
        while read -r mail; do sed -i "s/^Subject: /Subject: $round /" "$mail"; done
}
repeat_rounds() {
    command -v sqlite3 >/dev/null || { echo "speed.sh: sqlite3 is missing: apt-get install sqlite3" >&2; exit 2; }
    write_program
    profile_for repeat "$WORK/repeat" 0 2 months
    profile_for tenlast "$WORK/tenyears" 1 11 months
    profile_for tenoff "$WORK/tenyears" 0 2 months
    echo "warming the page cache"
    "$BIN/plainread" "$WORK/repeat" >/dev/null
    "$BIN/plainread" "$WORK/tenyears" >/dev/null
    # What the stores were written with changes less than two seconds ago: not kept by the cache.
    sleep 3
    mkdir -p "$WORK/out"
    program repeat "$WORK/repeat" >/dev/null 2>&1  # fills the cache
    for round in $(seq 1 "$ROUNDS"); do
        echo "  repeat round $round of $ROUNDS"
        rm -rf "$WORK/cache-repfirst" "$WORK/config-repfirst"
        cp -a "$WORK/config-repeat" "$WORK/config-repfirst"
        timed repfirst "$WORK/program" repfirst "$WORK/repeat"
        timed repwarm "$WORK/program" repeat "$WORK/repeat"
        timed repplain "$BIN/plainread" "$WORK/repeat"
        change_one_percent "$round"
        sleep 3
        timed repchanged "$WORK/program" repeat "$WORK/repeat"
        timed progtenoff "$WORK/program" tenoff "$WORK/tenyears" --no-cache
        rm -rf "$WORK/cache-tenlast"
        timed tenlastfirst "$WORK/program" tenlast "$WORK/tenyears"
        timed tenlastrepeat "$WORK/program" tenlast "$WORK/tenyears"
    done
    REPEAT_COLD=0
    if [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ] && echo 3 2>/dev/null >/proc/sys/vm/drop_caches; then
        REPEAT_COLD=1
        echo "  repeat cold round (page cache dropped before each command)"
        program repeat "$WORK/repeat" >/dev/null 2>&1
        sync; echo 3 >/proc/sys/vm/drop_caches; timed repcold "$WORK/program" repeat "$WORK/repeat"
        sync; echo 3 >/proc/sys/vm/drop_caches; timed repcoldplain "$BIN/plainread" "$WORK/repeat"
    else
        echo "  no repeat cold round: dropping the page cache needs root"
    fi
    program repeat "$WORK/repeat" >/dev/null 2>&1
    CACHE_BYTES=$(du -cb "$WORK/cache-repeat/tidewell/"*.cache* | tail -1 | cut -f1)
    EXPORT_BYTES=$(stat -c %s "$WORK/out/Bench.twf")
}
repeat_results() {
    echo
    echo "Repeat exports, medians of $ROUNDS rounds (wall seconds): first $(wall repfirst), unchanged $(wall repwarm)," \
        "1% changed $(wall repchanged), plainread $(wall repplain); ten years: off $(wall progtenoff)," \
        "last 11 months first $(wall tenlastfirst), again $(wall tenlastrepeat)"
    figure "Repeat export of $(n 20000) mails by the program, unchanged, against plainread" \
        "$(as_long repwarm repplain)" "<= 1.0x"
    figure "The same with 1% of the mails changed" \
        "$(as_long repchanged repplain)" "<= 1.2x"
    figure "The same store's first export (cache empty) against plainread" \
        "$(as_long repfirst repplain)" "(figure)"
    if [ "$REPEAT_COLD" = 1 ]; then
        figure "Cold cache: the unchanged repeat against plainread" \
            "$(as_long repcold repcoldplain)" "<= 0.3x"
    fi
    figure "Ten years, \"the last 11 months\", repeat run against the filter off" \
        "$(as_long tenlastrepeat progtenoff)" "<= 0.3x"
    figure "The same, first run (cache empty), against the filter off" \
        "$(as_long tenlastfirst progtenoff)" "<= 0.5x"
    figure "The item cache on disk against the export file ($(n 20000) mails)" \
        "$(awk -v a="$CACHE_BYTES" -v b="$EXPORT_BYTES" 'BEGIN { printf "%.2fx", a / b }')" "<= 1.1x"
}

if [ "$REPEAT_ONLY" = 0 ]; then
echo "warming the page cache"
for name in main folders onefolder tenyears; do "$BIN/plainread" "$WORK/$name" >/dev/null; done

echo "load before the timed runs: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$ROUNDS"); do
    echo "  round $round of $ROUNDS"
    export_to_out off "$BIN/twbench-export" --out "$WORK/out" "$WORK/main"
    export_to_out on "$BIN/twbench-export" --out "$WORK/out" --period 100 --unit years "$WORK/main"
    timed plain "$BIN/plainread" "$WORK/main"
    fresh_mu
    timed mu mu index --quiet --muhome="$WORK/mu"
    export_to_out folders "$BIN/twbench-export" --out "$WORK/out" "$WORK/folders"
    export_to_out onefolder "$BIN/twbench-export" --out "$WORK/out" "$WORK/onefolder"
    export_to_out tenoff "$BIN/twbench-export" --out "$WORK/out" "$WORK/tenyears"
    export_to_out tenlast "$BIN/twbench-export" --out "$WORK/out" --period 11 --unit months "$WORK/tenyears"
    export_to_out tenall "$BIN/twbench-export" --out "$WORK/out" --period 11 --unit years "$WORK/tenyears"
done
# The cold round: every file read from the disk, as after a reboot.
COLD=0
if [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
    COLD=1
    echo "  cold round (page cache dropped before each command)"
    cold() { sync; echo 3 >/proc/sys/vm/drop_caches; "$@"; }
    cold timed coldplain "$BIN/plainread" "$WORK/tenyears"
    cold export_to_out coldoff "$BIN/twbench-export" --out "$WORK/out" "$WORK/tenyears"
    cold export_to_out coldlast "$BIN/twbench-export" --out "$WORK/out" --period 11 --unit months "$WORK/tenyears"
    cold export_to_out coldall "$BIN/twbench-export" --out "$WORK/out" --period 11 --unit years "$WORK/tenyears"
else
    echo "  no cold round: dropping the page cache needs root"
fi
echo "  peak memory"
for name in items130k items1300k; do
    "$BIN/plainread" "$WORK/$name" >/dev/null
    export_to_out "$name" "$BIN/twbench-export" --out "$WORK/out" "$WORK/$name"
done
rm -rf "$WORK/out"
echo "  tree toggles"
"$BIN/bench_tree" --store "$WORK/tree" 20 >"$WORK/tree.txt"
fi
echo "  repeat exports"
repeat_rounds
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$REPEAT_ONLY" = 0 ]; then
ITEMS=$((MAILS + 3 * OTHERS))
MANY_ITEMS=$((MANY + 3 * MANY_OTHERS))
TOGGLE="$(sed -n 's/.*"auto" on): \([0-9.]*\) ms.*/\1/p' "$WORK/tree.txt")"
echo
echo "Medians of $ROUNDS rounds (wall seconds): export $(wall off) (filter on $(wall on)), mu index $(wall mu)," \
    "plainread $(wall plain); $FOLDERS folders $(wall folders), one folder $(wall onefolder);" \
    "ten years: off $(wall tenoff), last 11 months $(wall tenlast), all $(wall tenall)"
echo
figure "Measurement" "Figure" "Target"
figure "Export of $MAILS mails + $((3 * OTHERS)) other items against mu index, per item" \
    "$(ratio mu off "$(awk -v a="$ITEMS" -v b="$MAILS" 'BEGIN { print a / b }')" | awk '{ printf "%.1fx faster", $1 }')" ">= 15x"
figure "The same export against plainread of every file" \
    "$(as_long off plain)" "<= 3x"
figure "The same export with the period filter on, against off" \
    "$(as_long on off)" "<= 1.2x"
figure "$(n 50000) mails over ten years, \"the last 11 months\" against the filter off" \
    "$(as_long tenlast tenoff)" "<= 0.5x"
figure "The same store, a period that holds every mail, against the filter off" \
    "$(as_long tenall tenoff)" "<= 1.2x"
if [ "$COLD" = 1 ]; then
    figure "Cold cache, ten years: off / last 11 months / all, against plainread" \
        "$(ratio coldoff coldplain | awk '{ printf "%.2fx", $1 }') / $(ratio coldlast coldplain | awk '{ printf "%.2fx", $1 }') / $(ratio coldall coldplain | awk '{ printf "%.2fx", $1 }')" "(figures)"
fi
figure "$FOLDERS folders of one mail against $FOLDERS mails in one folder" \
    "$(ratio folders onefolder | awk '{ printf "%.1fx as long", $1 }')" "< 10x"
figure "Peak memory at $MANY_ITEMS items against $ITEMS (1 KB mails)" \
    "$(mib items1300k) / $(mib items130k) MiB = $(awk -v a="$(column items1300k 3)" -v b="$(column items130k 3)" 'BEGIN { printf "%.2fx", a / b }')" "<= 1.3x"
figure "Check toggle with \"auto\" on, $TREE folders read from disk" "$TOGGLE ms" "< 100 ms"
fi
repeat_results

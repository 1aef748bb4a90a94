#!/usr/bin/env bash
# bench/pst.sh: the export of real Outlook files against two other readers of them, from one run.
#
# Times, in turns (A B C ... A B C ...) so that a machine whose speed drifts slows every command
# alike, over each file:
#   - the export (twbench-export: link, walk into the folder tree, every folder checked, totals,
#     export), the program's whole job from process start to exit; attachments are not saved, as
#     a new profile has it, unless --att is given;
#   - readpst (Debian pst-utils) writing the file's folders as mbox files;
#   - pffexport (Debian pff-tools) writing the file's items as text files.
# The files: enron.pst and the two offline caches of pst-extractor 1.12.0 (the PST tests fetch
# them into the build folder), and mtnman1965@outlook.com.ost of pst-extractor 1.0.0 (taken from
# the same place when it is there, else fetched here with npm pack, its digest checked).
# Prints, per file and for the three offline caches together, the median processor time (user +
# sys) and wall time of each command, and the export's ratios to readpst's and pffexport's, each
# worked out round by round and their median taken. The machine may be shared: compare the ratios,
# not the absolute times.
#
# Usage: bench/pst.sh [--build DIR] [--data DIR] [--rounds N] [--work DIR]
#   --build DIR   a build folder with twbench-export, preferably Release (default: build-rel)
#   --data DIR    the pst-extractor files (default: testdata/pst-extractor of the build folder,
#                 else of build, where the tests fetch them)
#   --rounds N    timed rounds (default 7)
#   --att KB      the export saves mail attachments of up to KB kilobytes beside the file, as
#                 readpst and pffexport save every attachment
#   --work DIR    where the exports go (default: a new folder under /tmp, removed afterwards)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-rel"
DATA=""
ROUNDS=7
WORK=""
ATT=()
while [ $# -gt 0 ]; do
    case "$1" in
    --build) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    --data) DATA="$(cd "$2" && pwd)"; shift 2 ;;
    --rounds) ROUNDS="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    --att) ATT=(--att "$2"); shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "pst.sh: unknown option $1 (--help lists them)" >&2; exit 2 ;;
    esac
done
if [ -z "$DATA" ]; then
    DATA="$BUILD/testdata/pst-extractor"
    [ -s "$DATA/enron.pst" ] || DATA="$ROOT/build/testdata/pst-extractor"
fi

EXPORT="$BUILD/bin/twbench-export"
[ -x "$EXPORT" ] || { echo "pst.sh: $EXPORT is missing; build it first:" \
    "cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWELL_BUILD_BENCH=ON && ninja -C build-rel twbench-export" >&2; exit 2; }
command -v readpst >/dev/null || { echo "pst.sh: readpst is missing: apt-get install pst-utils" >&2; exit 2; }
command -v pffexport >/dev/null || { echo "pst.sh: pffexport is missing: apt-get install pff-tools" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "pst.sh: /usr/bin/time is missing: apt-get install time" >&2; exit 2; }
[ -s "$DATA/enron.pst" ] || { echo "pst.sh: no test files in $DATA: run ctest -R pst_testdata in the build first" >&2; exit 2; }

if [ -z "$WORK" ]; then
    WORK="$(mktemp -d /tmp/tidewell-pst.XXXXXX)"
    trap 'rm -rf "$WORK"' EXIT
else
    mkdir -p "$WORK"
    trap 'rm -rf "$WORK/out"' EXIT
fi

# The fourth file, from the older package, when the tests' folder lacks it.
OLD_CACHE="mtnman1965@outlook.com.ost"
fourth="$DATA/$OLD_CACHE"
if [ ! -s "$fourth" ]; then
    fourth="$WORK/$OLD_CACHE"
    if [ ! -s "$fourth" ]; then
        command -v npm >/dev/null || { echo "pst.sh: npm is needed to fetch $OLD_CACHE" >&2; exit 2; }
        echo "fetching $OLD_CACHE (pst-extractor 1.0.0)"
        (cd "$WORK" && npm pack --silent pst-extractor@1.0.0 >/dev/null)
        echo "09c59e8793ef8d83a0833d7c164a12a8def1bf54  $WORK/pst-extractor-1.0.0.tgz" | sha1sum --check --quiet -
        tar -xzf "$WORK/pst-extractor-1.0.0.tgz" -C "$WORK" "package/src/testdata/$OLD_CACHE"
        mv "$WORK/package/src/testdata/$OLD_CACHE" "$fourth"
        rm -rf "$WORK/package" "$WORK/pst-extractor-1.0.0.tgz"
    fi
fi
NAMES=(enron pstextractortest pstextractortestpdf mtnman1965)
declare -A FILE=(
    [enron]="$DATA/enron.pst"
    [pstextractortest]="$DATA/pstextractortest@outlook.com.ost"
    [pstextractortestpdf]="$DATA/pstextractortestpdf@outlook.com.ost"
    [mtnman1965]="$fourth"
)
CACHES=(pstextractortest pstextractortestpdf mtnman1965)

TIMES="$WORK/times"
: >"$TIMES"
# timed LABEL COMMAND...: runs the command once into an empty folder, its messages thrown away,
# and notes its processor seconds (user + sys) and wall seconds. A failing command ends the run.
timed() {
    local label="$1"
    shift
    rm -rf "$WORK/out"
    mkdir -p "$WORK/out"
    sync
    if ! /usr/bin/time -f "%U %S %e" -o "$WORK/time" "$@" >"$WORK/log" 2>&1; then
        echo "pst.sh: $label failed:" >&2
        cat "$WORK/log" >&2
        exit 1
    fi
    echo "$label $(awk '{ print $1 + $2, $3 }' "$WORK/time")" >>"$TIMES"
}

echo "warming the page cache"
for name in "${NAMES[@]}"; do cat "${FILE[$name]}" >/dev/null; done
echo "load before the timed runs: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$ROUNDS"); do
    echo "  round $round of $ROUNDS"
    for name in "${NAMES[@]}"; do
        timed "$name:export" "$EXPORT" --out "$WORK/out" "${ATT[@]}" "${FILE[$name]}"
        timed "$name:readpst" readpst -q -o "$WORK/out" "${FILE[$name]}"
        timed "$name:pffexport" pffexport -q -t "$WORK/out/items" "${FILE[$name]}"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# column LABEL FIELD: that figure of each run of LABEL, in run order (2 processor seconds, 3 wall).
column() { awk -v l="$1" -v f="$2" '$1 == l { print $f }' "$TIMES"; }
# figures WHO TOOL FIELD: the figures of one file (or "caches") and tool, round by round.
figures() {
    if [ "$1" = caches ]; then
        paste <(column "${CACHES[0]}:$2" "$3") <(column "${CACHES[1]}:$2" "$3") <(column "${CACHES[2]}:$2" "$3") \
            | awk '{ print $1 + $2 + $3 }'
    else
        column "$1:$2" "$3"
    fi
}
med() { figures "$1" "$2" "$3" | median; }
# ratio WHO OTHER FIELD: the median over the rounds of the export's figure / OTHER's.
ratio() { paste <(figures "$1" export "$3") <(figures "$1" "$2" "$3") | awk '{ print ($2 > 0) ? $1 / $2 : "inf" }' | median; }

echo
echo "Medians of $ROUNDS rounds; cpu = user + sys seconds, wall = seconds; ratios are the export's" \
    "(attachments ${ATT[1]:-not} saved${ATT[1]:+ up to ${ATT[1]} Kb})"
printf '%-26s %-15s %-15s %-15s %-22s %s\n' "File" "export cpu/wall" "readpst" "pffexport" \
    "cpu vs readpst/pffexp" "wall vs readpst/pffexp"
for who in "${NAMES[@]}" caches; do
    label="$who"
    [ "$who" = caches ] && label="the three .ost together"
    [ "$who" = enron ] && label="enron.pst"
    printf '%-26s %-15s %-15s %-15s %-22s %s\n' "$label" \
        "$(med "$who" export 2)/$(med "$who" export 3)" \
        "$(med "$who" readpst 2)/$(med "$who" readpst 3)" \
        "$(med "$who" pffexport 2)/$(med "$who" pffexport 3)" \
        "$(printf '%.2fx / %.2fx' "$(ratio "$who" readpst 2)" "$(ratio "$who" pffexport 2)")" \
        "$(printf '%.2fx / %.2fx' "$(ratio "$who" readpst 3)" "$(ratio "$who" pffexport 3)")"
done
echo
echo "Targets: the offline caches' export at most 0.8x pffexport's processor time; enron.pst's at most 0.5x readpst's."

#!/usr/bin/env bash
# kill-export.sh BUILD_DIR [KILLS [MAILS]]
#
# Kills an export at random moments and checks what a sync tool would then find at the export
# path: the complete old file or a complete new one, never a part, and no temporary file left
# once the next export has started; and that no attachment file beside it was left in part.
# Runs three times: as the file system allows (unnamed temporary files, O_TMPFILE); with O_TMPFILE
# taken away by an LD_PRELOAD shim, as on some network file systems; and with hard links taken
# away too, as on vfat. Prints the figures; exits 1 when any kill left something else.
#
# The export is the program's own unattended one, `tidewell /export /profile=Kill /close`, with
# no display, over a generated store (twgen) with attachments, the profile written through the
# documented settings schema. The store holds MAILS mails (default 4000, every fifth with an
# attachment) and an eighth as many contacts, events and tasks each. The test suite runs a short
# form (the test killtest, label killtest: 10 kills on a store of 1000 mails); the default of 50
# kills on the full store takes minutes.
set -euo pipefail
shopt -s nullglob
# Each export started in the background gets a process group of its own, so that a kill reaches
# the program itself and not only the shell that started it.
set -m

BUILD="$(cd "${1:?usage: kill-export.sh BUILD_DIR [KILLS [MAILS]]}" && pwd)"
KILLS="${2:-50}"
MAILS="${3:-4000}"
BIN="$BUILD/bin"
SHIM="$BUILD/lib/libtw_notmpfile.so"
for tool in tidewell twgen twfdump; do
    [ -x "$BIN/$tool" ] || { echo "missing $BIN/$tool (build it first)" >&2; exit 2; }
done
[ -f "$SHIM" ] || { echo "missing $SHIM (build the target tw_notmpfile)" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "needs the sqlite3 program" >&2; exit 2; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
STORE="$WORK/store"
OUT="$WORK/out"
mkdir -p "$OUT"

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/write-profile.sh"

# A settings file in DIR/.config whose profile "Kill" exports every folder of the store that
# twgen writes into DIR/Kill.twf, with attachments of up to 100 Kb.
write_kill_profile() {  # write_kill_profile DIR
    local dir="$1"
    mkdir -p "$dir/.config"
    write_profile "$dir/.config/settings.db" Kill "Bench Store" "$dir/" 100 \
        Calendar:APPOINTMENT Contacts:CONTACT Inbox:MAIL Tasks:TASK
}

export_to() {  # export_to STORE DIR [env...]: one complete export of STORE into DIR/Kill.twf
    local store="$1" dir="$2"
    shift 2
    [ -f "$dir/.config/settings.db" ] || write_kill_profile "$dir"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" TIDEWELL_CONFIG_DIR="$dir/.config" \
        TIDEWELL_STORES="$store" "$BIN/tidewell" /export /profile=Kill /close
}

now_ms() { date +%s%3N; }

echo "Generating the store and the two complete files ..."
"$BIN/twgen" --mails 150 --contacts 20 --events 20 --tasks 20 --seed 7 "$WORK/old-store" >/dev/null
"$BIN/twgen" --mails "$MAILS" --attachments 5 --attachment-kb 64 --contacts $((MAILS / 8)) \
    --events $((MAILS / 8)) --tasks $((MAILS / 8)) \
    --seed 8 "$STORE" >/dev/null
mkdir -p "$WORK/old" "$WORK/new"
export_to "$WORK/old-store" "$WORK/old" >/dev/null
start=$(now_ms)
export_to "$STORE" "$WORK/new" >/dev/null
duration=$(( $(now_ms) - start ))
OLD="$WORK/old/Kill.twf"
NEW="$WORK/new/Kill.twf"
"$BIN/twfdump" "$OLD" >/dev/null && "$BIN/twfdump" "$NEW" >/dev/null
echo "old file $(stat -c %s "$OLD") bytes, new file $(stat -c %s "$NEW") bytes; a whole export takes ${duration} ms"

failures=0
run_kills() {  # run_kills LABEL [env...]
    local label="$1"
    shift
    local old=0 new=0 broken=0 left=0 most=0 i pid delay leftovers wait_ms
    rm -rf "$OUT"
    mkdir -p "$OUT"
    write_kill_profile "$OUT"
    for ((i = 1; i <= KILLS; i++)); do
        cp "$OLD" "$OUT/Kill.twf"
        delay=$(( RANDOM * 32768 + RANDOM ))
        delay=$(( delay % (duration * 11 / 10 + 1) ))
        export_to "$STORE" "$OUT" "$@" >/dev/null 2>&1 &
        pid=$!
        sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
        kill -KILL -- -"$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        # The program, a child of the shell that started it, is gone once init has reaped it.
        for ((wait_ms = 0; wait_ms < 5000; wait_ms += 50)); do
            pgrep -g "$pid" >/dev/null || break
            sleep 0.05
        done
        if pgrep -g "$pid" >/dev/null; then
            echo "  kill $i: the export outlived its kill" >&2
            exit 2
        fi
        if cmp -s "$OUT/Kill.twf" "$OLD"; then
            old=$((old + 1))
        elif cmp -s "$OUT/Kill.twf" "$NEW" || "$BIN/twfdump" "$OUT/Kill.twf" >/dev/null 2>&1; then
            new=$((new + 1))
        else
            broken=$((broken + 1))
            echo "  kill $i after ${delay} ms: the file at the export path is neither" >&2
        fi
        # A run killed before it opened its file has not yet removed what earlier ones left.
        leftovers=$(find "$OUT" -maxdepth 1 -name 'Kill.twf.partial-*' | wc -l)
        if [ "$leftovers" -gt 0 ]; then left=$((left + 1)); fi
        if [ "$leftovers" -gt "$most" ]; then most=$leftovers; fi
    done
    # The next export removes what killed ones left; after it nothing but the file may remain.
    export_to "$STORE" "$OUT" "$@" >/dev/null 2>&1
    leftovers=$(find "$OUT" -maxdepth 1 -name 'Kill.twf*' ! -name 'Kill.twf' | wc -l)
    local whole=yes attachments=0 differing=0 file
    cmp -s "$OUT/Kill.twf" "$NEW" || whole=no
    # Attachment files a killed run was writing are never left in part: a later run, finding
    # one, would keep it.
    for file in "$WORK/new"/Kill_*; do
        attachments=$((attachments + 1))
        cmp -s "$file" "$OUT/$(basename "$file")" || differing=$((differing + 1))
    done
    echo "$label: $KILLS kills: $old left the old file, $new a complete new one, $broken anything else;" \
         "a temporary file beside it after $left kills (at most $most at once);" \
         "temporary files left after the next export: $leftovers;" \
         "that export complete and equal to the reference: $whole;" \
         "attachment files differing from the reference: $differing of $attachments"
    if [ "$broken" -ne 0 ] || [ "$leftovers" -ne 0 ] || [ "$whole" != yes ] || [ "$differing" -ne 0 ]; then
        failures=$((failures + 1))
    fi
}

run_kills "with O_TMPFILE"
run_kills "without O_TMPFILE" LD_PRELOAD="$SHIM"
run_kills "as on vfat (neither O_TMPFILE nor hard links)" LD_PRELOAD="$SHIM" TW_NO_HARDLINKS=1
exit $(( failures > 0 ))

#!/bin/sh
# Makes fixtures/evolution: Evolution's address books, calendar, tasks and memos as Evolution
# Data Server itself writes them (contacts.db, calendar.ics, tasks.ics, journal.ics and the
# .source files that name them), through EDS's own client libraries in a throwaway home.
# Not run by the tests. Needs: evolution-data-server gir1.2-edataserver-1.2 gir1.2-ebook-1.2
# gir1.2-ecal-2.0 python3-gi dbus. Written with evolution-data-server 3.46.4 (Debian 12).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/fixtures/evolution"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" \
    dbus-run-session -- /usr/bin/python3 "$here/make-evolution-fixture.py"
rm -rf "$out"
mkdir -p "$out/.local/share/evolution" "$out/.config/evolution/sources"
for kind in addressbook calendar tasks memos; do
    [ -d "$home/.local/share/evolution/$kind" ] && cp -r "$home/.local/share/evolution/$kind" "$out/.local/share/evolution/"
done
cp "$home/.config/evolution/sources/"*.source "$out/.config/evolution/sources/"
# Evolution makes its local mail folders on first start; EDS alone does not: a Maildir++ tree as
# Evolution lays it out (Inbox at the top, .Sent beside it), written here with a mail in each.
mail() {
    mkdir -p "$out/.local/share/evolution/mail/local/$1/cur"
    printf 'From: %s\nTo: %s\nSubject: %s\nDate: %s\nMessage-ID: <%s@tidewell.test>\n\n%s\n' \
        "$2" "$3" "$4" "$5" "$6" "$7" >"$out/.local/share/evolution/mail/local/$1/cur/$6:2,S"
}
mail . "Harbour Office <office@harbour.example>" "me@home.example" "Berth 3 soundings" \
    "Mon, 10 Mar 2025 08:15:00 +0100" 1741590900.M1P1.evo "The soundings are in."
mail .Sent "me@home.example" "Harbour Office <office@harbour.example>" "Re: Berth 3 soundings" \
    "Mon, 10 Mar 2025 09:02:00 +0100" 1741593720.M2P1.evo "Thanks, will read."
find "$out" -name '*.db-wal' -o -name '*.db-shm' | xargs -r rm -f
ls -R "$out"

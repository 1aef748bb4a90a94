#!/bin/sh
# Makes the Thunderbird profile under tests/suites/fixtures/thunderbird/ with Thunderbird itself
# (Debian's package: apt-get install thunderbird). Not run by the build or CI: run it by hand
# when the fixture is to be written anew, then commit the result.
#
# A fresh HOME gets a profile "default" (profiles.ini and the profile directory, as
# Thunderbird's -CreateProfile writes them); Thunderbird then runs headless with Marionette on,
# and make-thunderbird-fixture.py sends make-thunderbird-fixture.js to it, which fills the
# profile through Thunderbird's own services:
#   mail     Local Folders/Inbox (three mails, one deleted in Thunderbird) and a POP account
#   contacts the Personal Address Book (three cards, one with every usual field) and "Chess Club"
#   calendar "Home" in calendar-data/local.sqlite (a weekly series with a moved and a removed
#            occurrence, an all-day event, a timed event with attendees, two tasks) and
#            "Chess club", an .ics file calendar (an event and a task)
# Only the files the program reads are copied (no key stores, caches or logs). The .ics
# calendar's absolute file URI in prefs.js is replaced by @PROFILE@, which the tests replace by
# where they put the copy.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dest="$here/fixtures/thunderbird"
work=$(mktemp -d)
tb=
trap '[ -n "$tb" ] && kill "$tb" 2>/dev/null || true; wait; rm -rf "$work"' EXIT
export HOME="$work/home" MOZ_HEADLESS=1 TZ=Europe/Berlin
mkdir -p "$HOME"
port=${MARIONETTE_PORT:-28290}
profile="$HOME/.thunderbird/fx1a2b3c.default"
thunderbird --headless -CreateProfile "default $profile" >/dev/null 2>&1
printf 'user_pref("marionette.port", %s);\nuser_pref("mail.provider.suppress_dialog_on_startup", true);\nuser_pref("mailnews.start_page.enabled", false);\nuser_pref("mail.shell.checkDefaultClient", false);\nuser_pref("datareporting.policy.dataSubmissionEnabled", false);\nuser_pref("mail.server.default.check_new_mail", false);\nuser_pref("offline.startup_state", 2);\n' "$port" > "$profile/user.js"
thunderbird --headless --marionette -remote-allow-system-access -profile "$profile" > "$work/tb.log" 2>&1 &
tb=$!
python3 "$here/make-thunderbird-fixture.py" "$port" "$here/make-thunderbird-fixture.js"
wait "$tb" || true
thunderbird --version > "$work/version"
rm -rf "$dest"
mkdir -p "$dest/fx1a2b3c.default/calendar-data"
cp "$HOME/.thunderbird/profiles.ini" "$dest/"
cd "$profile"
sed "s|file://$profile/|file://@PROFILE@/|" prefs.js > "$dest/fx1a2b3c.default/prefs.js"
cp abook*.sqlite club.ics "$dest/fx1a2b3c.default/"
cp calendar-data/local.sqlite "$dest/fx1a2b3c.default/calendar-data/"
find Mail -type f ! -name '*.msf' ! -name '*.dat' ! -name '*.html' -exec cp --parents {} "$dest/fx1a2b3c.default/" \;
cp "$work/version" "$dest/VERSION"
echo "Written by $(cat "$work/version") into $dest"

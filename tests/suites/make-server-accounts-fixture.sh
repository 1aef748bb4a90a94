#!/bin/sh
# Makes tests/suites/fixtures/server-accounts/: a home whose Thunderbird and Evolution keep the
# offline copies of one person's server accounts, written by the real programs after syncing
# against real servers on 127.0.0.1. Not run by the build or CI: run it by hand when the fixture
# is to be written anew, then commit the result.
#
# Needs (Debian 12): dovecot-imapd radicale thunderbird evolution-data-server python3-gi
# gir1.2-edataserver-1.2 gir1.2-ecal-2.0 gir1.2-ebook-1.2 gir1.2-camel-1.2 dbus sqlite3.
# Last run with dovecot 2.3.19.1, Radicale 3.1.8, Thunderbird 153.9.0esr and
# evolution-data-server 3.46.4, as root in a container without a display:
#   sh tests/suites/make-server-accounts-fixture.sh
#
# 1. dovecot (IMAP, plain login, any password) and Radicale (CalDAV/CardDAV, no login) start on
#    127.0.0.1 on ports of their own (IMAP_PORT, DAV_PORT; 31439 and 31539 unless set), their
#    configuration and data in a temporary directory, stopped at the end. The known data comes
#    from make-server-accounts-fixture.py: 30 mails in INBOX, Archive, Archive/2025 and Sent; the
#    collection "work" with 9 events (a weekly series with a moved occurrence) and 5 tasks;
#    "contacts" with 10 cards, one with a photo.
# 2. Thunderbird runs headless with Marionette (make-thunderbird-fixture.py) and
#    make-server-accounts-fixture.js sets up the IMAP account (Sent not kept for offline use) and
#    the CardDAV book, which Thunderbird syncs itself, and the CalDAV calendar with offline
#    support. Thunderbird started headless leaves a new CalDAV calendar disabled and never syncs
#    it (tried: enabling and refreshing it takes away the window the script runs in, and nothing
#    reaches the server), so the script fills its offline copy as the cache's sync does, with
#    Thunderbird's own code: the collection fetched from Radicale, parsed by Thunderbird's
#    iCalendar parser and adopted by the storage calendar over calendar-data/cache.sqlite under
#    the CalDAV calendar's id, as CalCachedCalendar sets that calendar up.
# 3. Evolution Data Server runs on a private D-Bus session with .source files written here (the
#    account "ana@example.org" and below it the calendar "Work", the task list "Work" and the
#    address book "Contacts", all for offline use); make-server-accounts-fixture.py opens them
#    through EDS's client libraries, which fill ~/.cache/evolution/*/UID/cache.db, and syncs the
#    IMAP account with Camel, the mail library Evolution itself syncs with, into
#    ~/.cache/evolution/mail/ana-account (the Evolution window needs a display, Camel does not).
# 4. Only the files the program reads are kept: prefs.js, folderCache.json, ImapMail's mbox and
#    .msf files, calendar-data/cache.sqlite, the CardDAV book; Evolution's cache.db files, photos,
#    folders.db and message files, and the .source files. Databases are checkpointed and vacuumed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dest="$here/fixtures/server-accounts"
imap_port=${IMAP_PORT:-31439}
dav_port=${DAV_PORT:-31539}
marionette_port=${MARIONETTE_PORT:-31639}
work=$(mktemp -d)
pids=
# KEEP_WORK=1 keeps the servers' and programs' directories and logs for a look afterwards.
trap 'exit 1' INT TERM HUP
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done; wait; [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make-server-accounts-fixture.py" data "$work/mail/ana" "$work/radicale"

# dovecot serves no mail as root: the mail belongs to its own user.
chmod 755 "$work"
chown -R dovecot:dovecot "$work/mail"
mkdir -p "$work/dovecot/run" "$work/dovecot/state"
cat > "$work/dovecot/dovecot.conf" <<EOF
base_dir = $work/dovecot/run
state_dir = $work/dovecot/state
log_path = $work/dovecot/log
protocols = imap
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
default_internal_user = dovecot
default_login_user = dovenull
mail_location = maildir:$work/mail/%u:LAYOUT=fs
first_valid_uid = 100
passdb {
  driver = static
  args = nopassword=y
}
userdb {
  driver = static
  args = uid=dovecot gid=dovecot home=$work/mail/%u
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $imap_port
  }
  inet_listener imaps {
    port = 0
  }
}
service anvil {
  chroot =
}
service imap-login {
  chroot =
}
EOF
/usr/sbin/dovecot -F -c "$work/dovecot/dovecot.conf" &
pids="$pids $!"
# Anyone, logged in or not, may read and write every collection.
printf '[all]\nuser: .*\ncollection: .*\npermissions: RrWw\n' > "$work/radicale.rights"
/usr/bin/python3 -m radicale --server-hosts "127.0.0.1:$dav_port" --auth-type none \
    --rights-type from_file --rights-file "$work/radicale.rights" \
    --storage-filesystem-folder "$work/radicale" --logging-level warning > "$work/radicale.log" 2>&1 &
pids="$pids $!"
sleep 2

# Thunderbird.
export TZ=Europe/Berlin
tbhome="$work/tb"
mkdir -p "$tbhome"
profile="$tbhome/.thunderbird/s3rv3r.default"
HOME="$tbhome" MOZ_HEADLESS=1 thunderbird --headless -CreateProfile "default $profile" >/dev/null 2>&1
printf 'user_pref("marionette.port", %s);\nuser_pref("mail.provider.suppress_dialog_on_startup", true);\nuser_pref("mailnews.start_page.enabled", false);\nuser_pref("mail.shell.checkDefaultClient", false);\nuser_pref("datareporting.policy.dataSubmissionEnabled", false);\nuser_pref("mail.server.default.check_new_mail", false);\nuser_pref("mail.server.default.autosync_offline_stores", false);\n' "$marionette_port" > "$profile/user.js"
# Two runs: the accounts, then the calendar (registering it takes away the window the script
# runs in).
for phase in accounts calendar; do
    HOME="$tbhome" MOZ_HEADLESS=1 thunderbird --headless --marionette -remote-allow-system-access -profile "$profile" >> "$work/tb.log" 2>&1 &
    tb=$!
    pids="$pids $tb"
    sed -e "s/@IMAP_PORT@/$imap_port/g" -e "s/@DAV_PORT@/$dav_port/g" -e "s/@PHASE@/$phase/g" \
        "$here/make-server-accounts-fixture.js" > "$work/tb.js"
    python3 "$here/make-thunderbird-fixture.py" "$marionette_port" "$work/tb.js" 240000 | tee "$work/tb-$phase.out"
    wait "$tb" || true
    ! grep -q '"ERROR' "$work/tb-$phase.out"
done
synced=$(sqlite3 "$profile/calendar-data/cache.sqlite" \
    'SELECT (SELECT count(*) FROM cal_events) + (SELECT count(*) FROM cal_todos)' 2>/dev/null || echo 0)
echo "Thunderbird's calendar cache: $synced of 15 components"

# Evolution Data Server and Camel.
evhome="$work/evo"
sources="$evhome/.config/evolution/sources"
mkdir -p "$sources" "$evhome/run" && chmod 700 "$evhome/run"
printf '[Data Source]\nDisplayName=ana@example.org\nEnabled=true\nParent=\n\n[Mail Account]\nBackendName=imapx\n\n[Authentication]\nHost=127.0.0.1\nPort=%s\nUser=ana\n' \
    "$imap_port" > "$sources/ana-account.source"
dav() {  # uid, display name, group, backend, path
    printf '[Data Source]\nDisplayName=%s\nEnabled=true\nParent=ana-account\n\n[%s]\nBackendName=%s\n\n[Authentication]\nHost=127.0.0.1\nPort=%s\nUser=ana\n\n[Security]\nMethod=none\n\n[WebDAV Backend]\nResourcePath=%s\n\n[Offline]\nStaySynchronized=true\n' \
        "$2" "$3" "$4" "$dav_port" "$5" > "$sources/$1.source"
}
dav ana-work-calendar Work Calendar caldav /ana/work/
dav ana-work-tasks Work "Task List" caldav /ana/work/
dav ana-contacts Contacts "Address Book" carddav /ana/contacts/
HOME="$evhome" XDG_CONFIG_HOME="$evhome/.config" XDG_DATA_HOME="$evhome/.local/share" \
XDG_CACHE_HOME="$evhome/.cache" XDG_RUNTIME_DIR="$evhome/run" GSETTINGS_BACKEND=memory \
    dbus-run-session -- /usr/bin/python3 "$here/make-server-accounts-fixture.py" evolution "$imap_port"

# What the program reads, made small.
rm -rf "$dest"
tbdest="$dest/.thunderbird/s3rv3r.default"
mkdir -p "$tbdest/calendar-data"
cp "$tbhome/.thunderbird/profiles.ini" "$dest/.thunderbird/"
cp "$profile/prefs.js" "$profile/folderCache.json" "$tbdest/"
cp "$profile/calendar-data"/cache.sqlite* "$tbdest/calendar-data/"
cp "$profile"/abook-*.sqlite* "$tbdest/"
(cd "$profile" && find ImapMail -type f ! -name '*.dat' ! -name '*.html' -exec cp --parents {} "$tbdest/" \;)
mkdir -p "$dest/.config/evolution/sources" "$dest/.cache/evolution"
cp "$sources"/ana-*.source "$dest/.config/evolution/sources/"
for kind in calendar tasks addressbook; do
    mkdir -p "$dest/.cache/evolution/$kind"
    cp -r "$evhome/.cache/evolution/$kind"/ana-* "$dest/.cache/evolution/$kind/"
done
mkdir -p "$dest/.cache/evolution/mail"
cp -r "$evhome/.cache/evolution/mail/ana-account" "$dest/.cache/evolution/mail/"
find "$dest" \( -name '*.db' -o -name '*.sqlite' \) -exec sqlite3 {} 'PRAGMA journal_mode=DELETE; VACUUM;' \; >/dev/null
find "$dest" -name '*-wal' -o -name '*-shm' -o -name '*-journal' | xargs -r rm -f
sed -i "s|$tbhome|@HOME@|g" "$tbdest/prefs.js" "$tbdest/folderCache.json"
{ thunderbird --version; echo "evolution-data-server $(dpkg-query -W -f='${Version}' evolution-data-server)";
  /usr/sbin/dovecot --version | sed 's/^/dovecot /'; echo "radicale $(/usr/bin/python3 -m radicale --version)"; } > "$dest/VERSION"
du -sh "$dest"
find "$dest" -type f | sort

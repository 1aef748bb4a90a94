#!/bin/sh
# Makes fixtures/claws: Claws Mail's MH mailbox written by nmh (rcvstore files the mails,
# folder -create makes the subfolder, .mh_sequences keeps the unseen ones), and Claws Mail's
# folderlist.xml written by hand in the form Claws Mail saves it (Claws Mail cannot be run
# without its first-start dialogs). Not run by the tests. Needs nmh (1.8 on Debian 12).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/fixtures/claws"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mh=/usr/bin/mh
lib=/usr/lib/mh
export HOME="$home" MH="$home/.mh_profile"
printf 'Path: Mail\nUnseen-Sequence: unseen\n' >"$MH"
mkdir -p "$home/Mail/inbox"
store() {  # folder, from, subject, date, body
    printf 'From: %s\nTo: me@home.example\nSubject: %s\nDate: %s\n\n%s\n' "$2" "$3" "$4" "$5" | "$lib/rcvstore" "+$1"
}
store inbox "Harbour Office <office@harbour.example>" "Mooring fees" "Sat, 01 Mar 2025 12:00:00 +0100" "New fees from April."
store inbox "Ferry Co <info@ferry.example>" "Timetable" "Sun, 02 Mar 2025 09:30:00 +0100" "Summer timetable attached."
"$mh/folder" -create +Projects/Harbour >/dev/null
store Projects/Harbour "Harbour Office <office@harbour.example>" "Berth list" "Mon, 03 Mar 2025 08:00:00 +0100" "See the list."
for special in outbox queue draft trash; do mkdir -p "$home/Mail/$special"; done
rm -rf "$out"
mkdir -p "$out/.claws-mail"
cp -r "$home/Mail" "$out/Mail"
rm -f "$out/Mail/context"  # nmh's own state, no part of a mailbox
for special in outbox queue draft trash; do touch "$out/Mail/$special/.mh_sequences"; done
cat >"$out/.claws-mail/folderlist.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<folderlist>
    <folder type="mh" name="Mailbox" path="Mail" collapsed="0" sort="0">
        <folderitem type="inbox" name="inbox" path="inbox" mtime="1740826800" new="0" unread="2" unreadmarked="0" marked="0" total="2" order="0" />
        <folderitem type="outbox" name="outbox" path="outbox" mtime="0" new="0" unread="0" unreadmarked="0" marked="0" total="0" order="0" />
        <folderitem type="queue" name="queue" path="queue" mtime="0" new="0" unread="0" unreadmarked="0" marked="0" total="0" order="0" />
        <folderitem type="draft" name="draft" path="draft" mtime="0" new="0" unread="0" unreadmarked="0" marked="0" total="0" order="0" />
        <folderitem type="trash" name="trash" path="trash" mtime="0" new="0" unread="0" unreadmarked="0" marked="0" total="0" order="0" />
        <folderitem type="normal" name="Projects" path="Projects" mtime="0" new="0" unread="0" unreadmarked="0" marked="0" total="0" order="0">
            <folderitem type="normal" name="Harbour" path="Projects/Harbour" mtime="1740985200" new="0" unread="1" unreadmarked="0" marked="0" total="1" order="0" />
        </folderitem>
    </folder>
    <folder type="imap" name="me@imap.example" account_id="1" collapsed="0" sort="0">
        <folderitem type="inbox" name="INBOX" path="INBOX" mtime="0" new="0" unread="0" unreadmarked="0" marked="0" total="0" order="0" />
    </folder>
</folderlist>
XML
find "$out" -type f | sort

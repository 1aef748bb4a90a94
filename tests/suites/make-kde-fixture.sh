#!/bin/sh
# Makes fixtures/kde: KOrganizer's std.ics written through KCalendarCore, KNotes' notes and
# KMail's local mail written through KMime into Maildirs, KAddressBook's contacts and contact
# group written through KContacts into its default folder, as akonadi's resources store them
# (running akonadi itself headless is not practical). akonadi's settings that name the notes
# resource are written by hand in its format; none are written for the contacts resource, whose
# folder then has the name KAddressBook gives its default one. Not run by the tests. Needs libkf5calendarcore-dev, libkf5mime-dev and
# libkf5contacts-dev (KCalendarCore 5.103, KMime 5.22, KContacts 5.103 on Debian 12).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/fixtures/kde"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
qt=/usr/include/x86_64-linux-gnu/qt5
g++ -std=c++17 -fPIC -o "$work/make" "$here/make-kde-fixture.cpp" \
    -I"$qt" -I"$qt/QtCore" -I"$qt/QtGui" -I/usr/include/KF5/KCalendarCore -I/usr/include/KF5/KMime \
    -I/usr/include/KF5/KContacts \
    -lKF5CalendarCore -lKF5Mime -lKF5Contacts -lQt5Gui -lQt5Core
rm -rf "$out"
"$work/make" "$out"
mkdir -p "$out/.config/akonadi"
# The notes resource's settings as akonadi writes them; the test puts its own home in Path.
printf '[General]\nPath=HOME/.local/share/notes/akonotes0\n' >"$out/.config/akonadi_akonotes_resource_0rc"
printf '[Agent]\nName=Harbour Notes\n' >"$out/.config/akonadi/agent_config_akonadi_akonotes_resource_0"
find "$out" -type f | sort

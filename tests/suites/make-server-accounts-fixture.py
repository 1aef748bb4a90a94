#!/usr/bin/python3
# Helpers of make-server-accounts-fixture.sh (run with Debian's python3, which has python3-gi):
#   data MAILDIR RADICALE  writes the servers' known data: 30 mails in INBOX (15), Archive (5),
#                          Archive/2025 (5) and Sent (5) as dovecot's Maildir; the collection
#                          "work" (9 events, one a weekly series with a moved occurrence, so 10
#                          components, and 5 tasks) and "contacts" (10 cards, one with a photo)
#                          as Radicale's storage
#   evolution PORTS...     lets Evolution Data Server sync the calendar, task list and address
#                          book (their .source files are already written) and Camel, Evolution's
#                          mail library, sync the IMAP account into ~/.cache/evolution/mail, as
#                          Evolution does for offline use; one mail is left undownloaded and one
#                          marked deleted
import base64, json, os, sys, time

USER = "ana"
ADDRESS = "ana@example.org"


def mails():
    folders = [("INBOX", 15), ("Archive", 5), ("Archive/2025", 5), ("Sent", 5)]
    n = 0
    for folder, count in folders:
        for i in range(count):
            n += 1
            sender = "Ben Okafor <ben@example.org>" if folder != "Sent" else "Ana Lima <ana@example.org>"
            to = "Ana Lima <ana@example.org>" if folder != "Sent" else "Ben Okafor <ben@example.org>"
            day = 1 + n % 27
            text = ("From: %s\r\nTo: %s\r\nSubject: %s mail %d\r\nDate: Mon, %02d Sep 2025 09:%02d:00 +0200\r\n"
                    "Message-ID: <server-%d@example.org>\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: text/plain; charset=utf-8\r\n\r\nBody of mail %d in %s.\r\n"
                    % (sender, to, folder, i + 1, day, n % 60, n, n, folder))
            yield folder, n, text


def write_maildir(root):
    for folder, n, text in mails():
        base = root if folder == "INBOX" else os.path.join(root, folder)
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(base, sub), exist_ok=True)
        with open(os.path.join(base, "cur", "%d.M%dP1.fixture:2,S" % (1756700000 + n, n)), "w", newline="") as f:
            f.write(text)
    # dovecot's own list of folders (LAYOUT=fs keeps them as directories)
    with open(os.path.join(root, "subscriptions"), "w") as f:
        f.write("V\t2\n\nArchive\nArchive/2025\nSent\n")


EVENTS = [
    # the series and its moved occurrence, one resource
    ["BEGIN:VEVENT", "UID:standup@server.example.org", "DTSTAMP:20250801T080000Z",
     "CREATED:20250801T080000Z", "LAST-MODIFIED:20250802T090000Z",
     "SUMMARY:Weekly stand-up", "DTSTART;TZID=Europe/Berlin:20250901T090000",
     "DTEND;TZID=Europe/Berlin:20250901T093000", "RRULE:FREQ=WEEKLY;COUNT=8",
     "LOCATION:Room 4", "DESCRIPTION:Eight weeks of stand-ups.", "CATEGORIES:Work",
     "ORGANIZER;CN=Ana Lima:mailto:ana@example.org",
     "ATTENDEE;CN=Ben Okafor;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED:mailto:ben@example.org",
     "ATTENDEE;CN=Chen Wu;ROLE=OPT-PARTICIPANT;PARTSTAT=NEEDS-ACTION:mailto:chen@example.org",
     "END:VEVENT",
     "BEGIN:VEVENT", "UID:standup@server.example.org", "DTSTAMP:20250801T080000Z",
     "RECURRENCE-ID;TZID=Europe/Berlin:20250908T090000",
     "SUMMARY:Weekly stand-up (moved)", "DTSTART;TZID=Europe/Berlin:20250908T110000",
     "DTEND;TZID=Europe/Berlin:20250908T113000", "LOCATION:Room 7", "END:VEVENT"],
    ["BEGIN:VEVENT", "UID:festival@server.example.org", "DTSTAMP:20250801T080000Z",
     "SUMMARY:Harbour festival", "DTSTART;VALUE=DATE:20250913", "DTEND;VALUE=DATE:20250915",
     "TRANSP:TRANSPARENT", "CATEGORIES:Holidays", "END:VEVENT"],
] + [
    ["BEGIN:VEVENT", "UID:meeting-%d@server.example.org" % i, "DTSTAMP:20250801T080000Z",
     "SUMMARY:Meeting %d" % i, "DTSTART:202509%02dT%02d0000Z" % (10 + i, 8 + i),
     "DTEND:202509%02dT%02d3000Z" % (10 + i, 8 + i), "LOCATION:Office %d" % i, "END:VEVENT"]
    for i in range(1, 8)
]

TASKS = [
    ["BEGIN:VTODO", "UID:report@server.example.org", "DTSTAMP:20250801T080000Z",
     "CREATED:20250801T080000Z", "LAST-MODIFIED:20250803T100000Z",
     "SUMMARY:Write the quarterly report", "DTSTART;TZID=Europe/Berlin:20250915T090000",
     "DUE;TZID=Europe/Berlin:20250930T170000", "STATUS:IN-PROCESS", "PERCENT-COMPLETE:40",
     "PRIORITY:1", "DESCRIPTION:Figures are in the shared folder.", "CATEGORIES:Work",
     "END:VTODO"],
    ["BEGIN:VTODO", "UID:boat@server.example.org", "DTSTAMP:20250801T080000Z",
     "SUMMARY:Paint the boat", "DUE;VALUE=DATE:20250920", "STATUS:COMPLETED",
     "PERCENT-COMPLETE:100", "COMPLETED:20250918T160000Z", "END:VTODO"],
] + [
    ["BEGIN:VTODO", "UID:task-%d@server.example.org" % i, "DTSTAMP:20250801T080000Z",
     "SUMMARY:Task %d" % i, "DUE:202510%02dT120000Z" % i, "END:VTODO"] for i in range(1, 4)
]

BERLIN = ["BEGIN:VTIMEZONE", "TZID:Europe/Berlin",
          "BEGIN:DAYLIGHT", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200", "TZNAME:CEST",
          "DTSTART:19700329T020000", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "END:DAYLIGHT",
          "BEGIN:STANDARD", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100", "TZNAME:CET",
          "DTSTART:19701025T030000", "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "END:STANDARD",
          "END:VTIMEZONE"]

# A 1x1 JPEG, the photo of the first card.
PHOTO = base64.b64encode(bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707070909080a0c140d0c0b0b0c1912"
    "130f141d1a1f1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ffc0000b080001"
    "000101011100ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc400b5100002010303"
    "020403050504040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282"
    "090a161718191a25262728292a3435363738393a434445464748494a535455565758595a636465666768696a73747576"
    "7778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9ca"
    "d2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffda0008010100003f00fbd3ffd9")).decode()


def cards():
    yield ["BEGIN:VCARD", "VERSION:3.0", "UID:ada@server.example.org", "FN:Ada Lovelace",
           "N:Lovelace;Ada;King;;", "EMAIL;TYPE=INTERNET,PREF:ada@example.org",
           "EMAIL;TYPE=INTERNET:ada.home@example.net", "TEL;TYPE=WORK,VOICE:+44 20 7946 0001",
           "TEL;TYPE=HOME,VOICE:+44 20 7946 0002", "TEL;TYPE=CELL:+44 7700 900003",
           "ADR;TYPE=HOME:;;12 St James's Square;London;Greater London;SW1Y 4JH;United Kingdom",
           "ORG:Analytical Engines Ltd;Research", "BDAY:1815-12-10",
           "NOTE:Wrote the first program.", "URL;TYPE=WORK:https://engines.example.org/ada",
           "CATEGORIES:Friends", "REV:20250801T080000Z",
           "PHOTO;ENCODING=b;TYPE=JPEG:" + PHOTO, "END:VCARD"]
    for i in range(1, 10):
        yield ["BEGIN:VCARD", "VERSION:3.0", "UID:contact-%d@server.example.org" % i,
               "FN:Person %d Example" % i, "N:Example;Person %d;;;" % i,
               "EMAIL;TYPE=INTERNET:person%d@example.org" % i, "END:VCARD"]


def write_radicale(root):
    base = os.path.join(root, "collection-root", USER)
    work = os.path.join(base, "work")
    contacts = os.path.join(base, "contacts")
    os.makedirs(work)
    os.makedirs(contacts)
    with open(os.path.join(work, ".Radicale.props"), "w") as f:
        json.dump({"tag": "VCALENDAR", "D:displayname": "Work",
                   "C:supported-calendar-component-set": "VEVENT,VTODO"}, f)
    with open(os.path.join(contacts, ".Radicale.props"), "w") as f:
        json.dump({"tag": "VADDRESSBOOK", "D:displayname": "Contacts"}, f)
    for lines in EVENTS + TASKS:
        uid = lines[1][4:]
        body = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Tidewell fixture//EN"]
        if any("TZID=Europe/Berlin" in line for line in lines):
            body += BERLIN
        with open(os.path.join(work, uid.split("@")[0] + ".ics"), "w", newline="") as f:
            f.write("\r\n".join(body + lines + ["END:VCALENDAR"]) + "\r\n")
    for lines in cards():
        uid = lines[2][4:]
        folded = []
        for line in lines:  # vCard lines folded at 75 octets, as servers keep them
            while len(line) > 75:
                folded.append(line[:75])
                line = " " + line[75:]
            folded.append(line)
        with open(os.path.join(contacts, uid.split("@")[0] + ".vcf"), "w", newline="") as f:
            f.write("\r\n".join(folded) + "\r\n")


def wait_for(what, test, seconds=120):
    for _ in range(seconds * 5):
        if test():
            return
        time.sleep(0.2)
    sys.exit("timed out waiting for " + what)


def evolution(imap_port):
    import gi
    gi.require_version("EDataServer", "1.2")
    gi.require_version("ECal", "2.0")
    gi.require_version("EBook", "1.2")
    gi.require_version("Camel", "1.2")
    from gi.repository import Camel, EBook, ECal, EDataServer

    registry = EDataServer.SourceRegistry.new_sync(None)
    for uid, kind, expected in (("ana-work-calendar", ECal.ClientSourceType.EVENTS, 10),
                                ("ana-work-tasks", ECal.ClientSourceType.TASKS, 5)):
        client = ECal.Client.connect_sync(registry.ref_source(uid), kind, 60, None)
        client.refresh_sync(None)
        wait_for(uid, lambda: len(client.get_object_list_as_comps_sync("#t", None)[1]) >= expected)
        print(uid, len(client.get_object_list_as_comps_sync("#t", None)[1]))
    book = EBook.BookClient.connect_sync(registry.ref_source("ana-contacts"), 60, None)
    book.refresh_sync(None)
    wait_for("contacts", lambda: len(book.get_contacts_uids_sync("", None)[1]) >= 10)
    print("contacts", len(book.get_contacts_uids_sync("", None)[1]))

    # Mail: Camel's IMAP store with Evolution's directories for the account "ana-account".
    home = os.environ["HOME"]
    session = Camel.Session(user_data_dir=home + "/.local/share/evolution/mail",
                            user_cache_dir=home + "/.cache/evolution/mail")
    session.set_online(True)
    store = session.add_service("ana-account", "imapx", Camel.ProviderType.STORE)
    settings = store.ref_settings()
    settings.set_property("host", "127.0.0.1")
    settings.set_property("port", int(imap_port))
    settings.set_property("user", USER)
    settings.set_property("security-method", Camel.NetworkSecurityMethod.NONE)
    settings.set_property("auth-mechanism", "PLAIN")
    settings.set_property("use-real-junk-path", False)
    store.set_password("secret")
    store.set_online_sync(True, None)
    store.connect_sync(None)
    store.get_folder_info_sync(None, Camel.StoreGetFolderInfoFlags.RECURSIVE, None)
    names = list(dict.fromkeys(folder for folder, _, _ in mails()))
    print("folders", names)
    for name in names:
        folder = store.get_folder_sync(name, 0, None)
        folder.refresh_info_sync(None)
        uids = sorted(folder.get_uids(), key=int)
        for uid in uids:
            if name == "INBOX" and uid == uids[-1]:
                continue  # not downloaded for offline use
            folder.get_message_sync(uid, None)
        if name == "INBOX":
            folder.set_message_flags(uids[0], Camel.MessageFlags.DELETED, Camel.MessageFlags.DELETED)
        folder.synchronize_sync(False, None)
        print(name, len(uids))
    store.disconnect_sync(True, None)


if __name__ == "__main__":
    if sys.argv[1] == "data":
        write_maildir(sys.argv[2])
        write_radicale(sys.argv[3])
    else:
        evolution(sys.argv[2])

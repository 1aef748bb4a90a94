// Run by make-thunderbird-fixture.py in Thunderbird's privileged (chrome) scope: fills the
// profile through Thunderbird's own mail, address-book and calendar services.
const done = arguments[arguments.length - 1];
(async () => {
  const { MailServices } = ChromeUtils.importESModule("resource:///modules/MailServices.sys.mjs");
  const { cal } = ChromeUtils.importESModule("resource:///modules/calendar/calUtils.sys.mjs");
  const { CalEvent } = ChromeUtils.importESModule("resource:///modules/CalEvent.sys.mjs");
  const { CalTodo } = ChromeUtils.importESModule("resource:///modules/CalTodo.sys.mjs");
  const { VCardUtils } = ChromeUtils.importESModule("resource:///modules/VCardUtils.sys.mjs");
  const out = {};

  // Mail: Local Folders' Inbox with three mails, the second deleted (marked expunged in the
  // mbox file's X-Mozilla-Status header, as Thunderbird does until the folder is compacted),
  // and a POP account's Inbox. The status headers are there as Thunderbird writes them on receipt.
  const mail = (n, subject) =>
    "X-Mozilla-Status: 0000\r\nX-Mozilla-Status2: 00000000\r\n" +
    "From: Ada Lovelace <ada@example.org>\r\nTo: Ben Okafor <ben@example.org>\r\n" +
    "Subject: " + subject + "\r\nDate: Mon, 06 Jan 2025 09:0" + n + ":00 +0100\r\n" +
    "Message-ID: <fixture-" + n + "@example.org>\r\n\r\n" + subject + " body.\r\n";
  let local;
  try {
    local = MailServices.accounts.localFoldersServer;
  } catch (e) {
    MailServices.accounts.createLocalMailAccount();
    local = MailServices.accounts.localFoldersServer;
  }
  local.rootFolder.createSubfolder("Inbox", null);
  const inbox = local.rootFolder.getChildNamed("Inbox").QueryInterface(Ci.nsIMsgLocalMailFolder);
  inbox.addMessage(mail(1, "First kept mail"));
  inbox.addMessage(mail(2, "Mail deleted in Thunderbird"));
  inbox.addMessage(mail(3, "Second kept mail"));
  const db = inbox.QueryInterface(Ci.nsIMsgFolder).msgDatabase;
  const doomed = [...db.enumerateMessages()].find(h => h.subject.startsWith("Mail deleted"));
  inbox.QueryInterface(Ci.nsIMsgFolder).deleteMessages([doomed], null, true, false, null, false);

  const pop = MailServices.accounts.createIncomingServer("ben", "pop.example.org", "pop3");
  pop.prettyName = "Ben at work";
  const popAccount = MailServices.accounts.createAccount();
  popAccount.incomingServer = pop;
  const popInbox = pop.rootFolder.getChildNamed("Inbox") || (pop.rootFolder.createSubfolder("Inbox", null), pop.rootFolder.getChildNamed("Inbox"));
  popInbox.QueryInterface(Ci.nsIMsgLocalMailFolder).addMessage(mail(4, "Mail of the POP account"));

  // Address books: the Personal Address Book with three cards, one of many fields, and a
  // second book.
  const pab = MailServices.ab.getDirectory("jsaddrbook://abook.sqlite");
  const add = (book, vcard) => book.addCard(VCardUtils.vCardToAbCard(vcard));
  add(pab, [
    "BEGIN:VCARD", "VERSION:4.0",
    "FN:Dr. Ada K. Lovelace",
    "N:Lovelace;Ada;King;Dr.;",
    "NICKNAME:Countess",
    "EMAIL;PREF=1:ada@example.org",
    "EMAIL:ada.home@example.net",
    "TEL;TYPE=work;VALUE=TEXT:+44 20 7946 0001",
    "TEL;TYPE=home;VALUE=TEXT:+44 20 7946 0002",
    "TEL;TYPE=cell;VALUE=TEXT:+44 7700 900003",
    "TEL;TYPE=fax;VALUE=TEXT:+44 20 7946 0004",
    "ADR;TYPE=home:;;12 St James's Square;London;Greater London;SW1Y 4JH;United Kingdom",
    "ADR;TYPE=work:;;1 Analytical Row;Cambridge;Cambridgeshire;CB2 1TN;United Kingdom",
    "ORG:Analytical Engines Ltd;Research",
    "TITLE:Chief Mathematician",
    "BDAY;VALUE=DATE:18151210",
    "NOTE:Wrote the first program.\\nLikes poetry.",
    "URL;TYPE=work:https://engines.example.org/ada",
    "END:VCARD"].join("\r\n"));
  add(pab, "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ben Okafor\r\nN:Okafor;Ben;;;\r\nEMAIL;PREF=1:ben@example.org\r\nEND:VCARD");
  const plain = Cc["@mozilla.org/addressbook/cardproperty;1"].createInstance(Ci.nsIAbCard);
  plain.firstName = "Chen";
  plain.lastName = "Wu";
  plain.displayName = "Chen Wu";
  plain.primaryEmail = "chen@example.org";
  pab.addCard(plain);
  const clubPref = MailServices.ab.newAddressBook("Chess Club", "", Ci.nsIAbManager.JS_DIRECTORY_TYPE);
  const club = MailServices.ab.getDirectoryFromId(clubPref);
  add(club, "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Dana Iyer\r\nN:Iyer;Dana;;;\r\nEMAIL;PREF=1:dana@example.org\r\nTEL;TYPE=cell;VALUE=TEXT:+1 555 0100\r\nEND:VCARD");
  out.books = MailServices.ab.directories.map(d => d.dirName + " " + d.fileName);

  // Calendars: "Home" in local.sqlite, and one kept in an .ics file.
  let home = cal.manager.getCalendars().find(c => c.type == "storage");
  if (!home) {
    home = cal.manager.createCalendar("storage", Services.io.newURI("moz-storage-calendar://"));
    cal.manager.registerCalendar(home);
  }
  home.name = "Home";
  const event = ics => { const e = new CalEvent(); e.icalString = ics; return e; };
  const todo = ics => { const t = new CalTodo(); t.icalString = ics; return t; };
  const weekly = event([
    "BEGIN:VEVENT", "UID:weekly-standup@fixture.example.org",
    "SUMMARY:Weekly stand-up",
    "DTSTART;TZID=Europe/Berlin:20250106T090000",
    "DTEND;TZID=Europe/Berlin:20250106T093000",
    "RRULE:FREQ=WEEKLY;COUNT=10",
    "EXDATE;TZID=Europe/Berlin:20250120T090000",
    "LOCATION:Room 4",
    "DESCRIPTION:Ten weeks of stand-ups.",
    "BEGIN:VALARM", "ACTION:DISPLAY", "TRIGGER:-PT10M", "DESCRIPTION:Stand-up", "END:VALARM",
    "END:VEVENT"].join("\r\n"));
  const second = weekly.startDate.clone();
  second.day += 7;
  const moved = weekly.recurrenceInfo.getOccurrenceFor(second).clone();
  const movedStart = moved.startDate.clone();
  movedStart.hour = 10;
  const movedEnd = moved.endDate.clone();
  movedEnd.hour = 10;
  moved.startDate = movedStart;
  moved.endDate = movedEnd;
  moved.title = "Weekly stand-up (moved)";
  weekly.recurrenceInfo.modifyException(moved, true);
  await home.addItem(weekly);
  await home.addItem(event([
    "BEGIN:VEVENT", "UID:holiday@fixture.example.org",
    "SUMMARY:Harbour festival",
    "DTSTART;VALUE=DATE:20250214", "DTEND;VALUE=DATE:20250215",
    "CATEGORIES:Holidays", "TRANSP:TRANSPARENT",
    "END:VEVENT"].join("\r\n")));
  await home.addItem(event([
    "BEGIN:VEVENT", "UID:review@fixture.example.org",
    "SUMMARY:Design review",
    "DTSTART;TZID=Europe/Berlin:20250305T140000",
    "DTEND;TZID=Europe/Berlin:20250305T153000",
    "LOCATION:Harbour office\\, room 2",
    "DESCRIPTION:Bring the drawings.",
    "ORGANIZER;CN=Ada Lovelace:mailto:ada@example.org",
    "ATTENDEE;CN=Ben Okafor;PARTSTAT=ACCEPTED;ROLE=REQ-PARTICIPANT:mailto:ben@example.org",
    "ATTENDEE;CN=Chen Wu;PARTSTAT=NEEDS-ACTION;ROLE=OPT-PARTICIPANT:mailto:chen@example.org",
    "CATEGORIES:Business",
    "END:VEVENT"].join("\r\n")));
  await home.addItem(todo([
    "BEGIN:VTODO", "UID:tax@fixture.example.org",
    "SUMMARY:File the tax return",
    "DTSTART;TZID=Europe/Berlin:20250301T090000",
    "DUE;TZID=Europe/Berlin:20250331T170000",
    "PRIORITY:1", "STATUS:IN-PROCESS", "PERCENT-COMPLETE:40",
    "DESCRIPTION:Receipts are in the blue folder.",
    "END:VTODO"].join("\r\n")));
  await home.addItem(todo([
    "BEGIN:VTODO", "UID:boat@fixture.example.org",
    "SUMMARY:Paint the boat",
    "DUE;VALUE=DATE:20250201",
    "STATUS:COMPLETED", "PERCENT-COMPLETE:100",
    "COMPLETED:20250130T160000Z",
    "END:VTODO"].join("\r\n")));

  const file = Services.dirsvc.get("ProfD", Ci.nsIFile);
  file.append("club.ics");
  const clubCal = cal.manager.createCalendar("ics", Services.io.newFileURI(file));
  clubCal.name = "Chess club";
  cal.manager.registerCalendar(clubCal);
  await clubCal.addItem(event([
    "BEGIN:VEVENT", "UID:tournament@fixture.example.org",
    "SUMMARY:Spring tournament",
    "DTSTART:20250412T080000Z", "DTEND:20250412T160000Z",
    "END:VEVENT"].join("\r\n")));
  await clubCal.addItem(todo([
    "BEGIN:VTODO", "UID:boards@fixture.example.org",
    "SUMMARY:Buy boards",
    "END:VTODO"].join("\r\n")));
  out.calendars = cal.manager.getCalendars().map(c => c.name + " " + c.type + " " + c.id);
  // Let the ics calendar write its file and the databases settle.
  await new Promise(r => setTimeout(r, 3000));
  Services.prefs.savePrefFile(null);
  return out;
})().then(done, e => done({ error: String(e) + "\n" + e.stack }));

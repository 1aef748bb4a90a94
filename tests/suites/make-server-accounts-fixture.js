// Run by make-thunderbird-fixture.py in Thunderbird's privileged (chrome) scope, once per phase:
// "accounts" sets up the IMAP account and the CardDAV address book as the account wizard does
// and waits until Thunderbird has synced them; "calendar" fills the CalDAV calendar's offline
// copy and registers the calendar (see make-server-accounts-fixture.sh for why).
// make-server-accounts-fixture.sh replaces @IMAP_PORT@, @DAV_PORT@ and @PHASE@.
const done = arguments[arguments.length - 1];
(async () => {
  const { MailServices } = ChromeUtils.importESModule("resource:///modules/MailServices.sys.mjs");
  const { cal } = ChromeUtils.importESModule("resource:///modules/calendar/calUtils.sys.mjs");
  const out = {};
  const step = what => dump("fixture: " + what + "\n");
  const sleep = ms => new Promise(r => setTimeout(r, ms));
  const until = async (what, test) => {
    for (let i = 0; i < 600; i++) {
      if (await test()) return;
      await sleep(200);
    }
    throw new Error("timed out waiting for " + what);
  };
  const login = (origin, realm) => {
    const info = Cc["@mozilla.org/login-manager/loginInfo;1"].createInstance(Ci.nsILoginInfo);
    info.init(origin, null, realm, "ana", "secret", "", "");
    return Services.logins.addLoginAsync(info);
  };
  if ("@PHASE@" == "calendar") {
    // CalDAV, events and tasks of one collection, cached for offline use. Thunderbird started
    // headless leaves a new CalDAV calendar disabled and never syncs it, so its offline copy is
    // filled here as the cache's sync fills it: the collection as the server sends it (one
    // GET), parsed by Thunderbird's iCalendar parser, each item adopted by the storage calendar
    // over calendar-data/cache.sqlite under the CalDAV calendar's id, as CalCachedCalendar
    // sets it up.
    step("calendar");
    Cu.importGlobalProperties(["fetch"]);
    const url = "http://127.0.0.1:@DAV_PORT@/ana/work/";
    const text = await (await fetch(url)).text();
    const parser = Cc["@mozilla.org/calendar/ics-parser;1"].createInstance(Ci.calIIcsParser);
    parser.parseString(text);
    const id = cal.getUUID();
    const file = cal.provider.getCalendarDirectory();
    file.append("cache.sqlite");
    const cache = Cc["@mozilla.org/calendar/calendar;1?type=storage"].createInstance(Ci.calICalendar);
    cache.uri = Services.io.newFileURI(file);
    cache.id = id;
    cache.transientProperties = true;
    cache.setProperty("relaxedMode", true);
    for (const item of parser.getItems())
      await cache.adoptItem(item);
    out.cached = parser.getItems().length;
    const calendar = cal.manager.createCalendar("caldav", Services.io.newURI(url));
    calendar.id = id;
    calendar.name = "Work";
    calendar.setProperty("cache.enabled", true);
    calendar.setProperty("username", "ana");
    cal.manager.registerCalendar(calendar);
    out.calendar = id;
    Services.prefs.savePrefFile(null);
    return out;
  }
  await login("imap://127.0.0.1", "imap://127.0.0.1");

  const server = MailServices.accounts.createIncomingServer("ana", "127.0.0.1", "imap");
  server.port = @IMAP_PORT@;
  server.socketType = Ci.nsMsgSocketType.plain;
  server.authMethod = Ci.nsMsgAuthMethod.passwordCleartext;
  server.prettyName = "ana@example.org";
  server.offlineDownload = true;
  const identity = MailServices.accounts.createIdentity();
  identity.email = "ana@example.org";
  identity.fullName = "Ana Lima";
  const account = MailServices.accounts.createAccount();
  account.incomingServer = server;
  account.addIdentity(identity);

  const root = server.rootFolder;
  const listener = () => {
    let resolve;
    const p = new Promise(r => (resolve = r));
    return { p, l: { OnStartRunningUrl() {}, OnStopRunningUrl(url, status) { resolve(status); } } };
  };
  step("discover");
  {
    const { l } = listener();
    MailServices.imap.discoverAllFolders(root, l, null);
  }
  await until("the folders", () => root.descendants.length >= 4);
  await sleep(2000);
  step("folders " + root.descendants.map(f => f.QueryInterface(Ci.nsIMsgFolder).name));
  for (const folder of root.descendants.map(f => f.QueryInterface(Ci.nsIMsgFolder))) {
    step("folder " + folder.name + " " + folder.prettyName + " " + folder.URI);
    const imap = folder.QueryInterface(Ci.nsIMsgImapMailFolder);
    const { p, l } = listener();
    folder.updateFolderWithListener(null, l);
    await p;
    // Sent stays on the server only: offline use is off for it.
    if (folder.URI.endsWith("/Sent")) {
      folder.clearFlag(Ci.nsMsgFolderFlags.Offline);
      continue;
    }
    folder.setFlag(Ci.nsMsgFolderFlags.Offline);
    const d = listener();
    folder.downloadAllForOffline(d.l, null);
    await d.p;
    out[folder.URI] = [folder.filePath.leafName, imap.onlineName, folder.getTotalMessages(false)];
  }

  step("book");
  // CardDAV.
  const bookId = MailServices.ab.newAddressBook("Contacts", null, Ci.nsIAbManager.CARDDAV_DIRECTORY_TYPE);
  const book = MailServices.ab.getDirectoryFromId(bookId);
  book.setStringValue("carddav.url", "http://127.0.0.1:@DAV_PORT@/ana/contacts/");
  book.setStringValue("carddav.username", "ana");
  await book.wrappedJSObject.fetchAllFromServer();
  await until("the cards", () => book.childCards.length >= 10);
  out.book = [bookId, book.fileName, book.childCards.length];
  Services.prefs.savePrefFile(null);
  await sleep(3000);
  return out;
})().then(done, e => done("ERROR " + e + "\n" + e.stack));

#!/usr/bin/python3
# Writes Evolution's own files through Evolution Data Server, the way Evolution and GNOME
# Contacts write them: run by make-evolution-fixture.sh inside a throwaway HOME and D-Bus session.
import gi

gi.require_version("EDataServer", "1.2")
gi.require_version("EBook", "1.2")
gi.require_version("EBookContacts", "1.2")
gi.require_version("ECal", "2.0")
gi.require_version("ICalGLib", "3.0")
from gi.repository import EBook, EBookContacts, ECal, EDataServer, ICalGLib  # noqa: E402

TIMEOUT = 30

FULL_CARD = """BEGIN:VCARD
VERSION:3.0
N:Lindqvist;Maren;Astrid;Dr.;PhD
FN:Dr. Maren Astrid Lindqvist PhD
NICKNAME:Mare
ORG:Harbour Works;Dredging
TITLE:Chief Hydrographer
ROLE:Surveys
EMAIL;TYPE=WORK:maren.lindqvist@harbour.example
EMAIL;TYPE=HOME:mare@home.example
TEL;TYPE=WORK,VOICE:+31 10 555 0101
TEL;TYPE=CELL:+31 6 5550 0102
TEL;TYPE=HOME,VOICE:+31 10 555 0103
TEL;TYPE=WORK,FAX:+31 10 555 0104
ADR;TYPE=WORK:;Pier 4;Kadeweg 12;Rotterdam;Zuid-Holland;3011 AB;Netherlands
ADR;TYPE=HOME:;;Lindelaan 7;Delft;Zuid-Holland;2611 CD;Netherlands
URL:https://harbour.example/maren
BDAY:1981-04-23
X-EVOLUTION-ANNIVERSARY:2010-06-12
X-EVOLUTION-SPOUSE:Jonas
X-EVOLUTION-MANAGER:Ilse Vermeer
X-EVOLUTION-ASSISTANT:Piet Bos
CATEGORIES:Work,Harbour
NOTE:Prefers calls before ten.\\nBoat on Thursdays.
END:VCARD"""

SMALL_CARDS = [
    """BEGIN:VCARD
VERSION:3.0
N:Okafor;Chidi;;;
FN:Chidi Okafor
EMAIL;TYPE=HOME:chidi@okafor.example
TEL;TYPE=CELL:+44 7700 900123
END:VCARD""",
    """BEGIN:VCARD
VERSION:3.0
N:Brandt;Ulla;;;
FN:Ulla Brandt
ORG:Ferry Co
END:VCARD""",
]

SUPPLIER_CARD = """BEGIN:VCARD
VERSION:3.0
N:Haddad;Samir;;;
FN:Samir Haddad
ORG:Rope & Sail Supplies
EMAIL;TYPE=WORK:orders@ropesail.example
END:VCARD"""

ZONE = """BEGIN:VTIMEZONE
TZID:/freeassociation.sourceforge.net/Europe/Amsterdam
X-LIC-LOCATION:Europe/Amsterdam
BEGIN:STANDARD
TZNAME:CET
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
TZNAME:CEST
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
END:VTIMEZONE"""

EVENTS = [
    """BEGIN:VEVENT
UID:evo-timed-1@tidewell.test
DTSTAMP:20250301T090000Z
DTSTART;TZID=/freeassociation.sourceforge.net/Europe/Amsterdam:20250312T143000
DTEND;TZID=/freeassociation.sourceforge.net/Europe/Amsterdam:20250312T160000
SUMMARY:Tide table review
LOCATION:Pier 4 meeting room
DESCRIPTION:Bring the March soundings.
CATEGORIES:Work
BEGIN:VALARM
ACTION:DISPLAY
DESCRIPTION:Tide table review
TRIGGER;RELATED=START:-PT15M
END:VALARM
END:VEVENT""",
    """BEGIN:VEVENT
UID:evo-allday-1@tidewell.test
DTSTAMP:20250301T090000Z
DTSTART;VALUE=DATE:20250405
DTEND;VALUE=DATE:20250406
SUMMARY:Harbour open day
TRANSP:TRANSPARENT
END:VEVENT""",
    """BEGIN:VEVENT
UID:evo-weekly-1@tidewell.test
DTSTAMP:20250301T090000Z
DTSTART;TZID=/freeassociation.sourceforge.net/Europe/Amsterdam:20250303T090000
DTEND;TZID=/freeassociation.sourceforge.net/Europe/Amsterdam:20250303T093000
RRULE:FREQ=WEEKLY;COUNT=10;BYDAY=MO
SUMMARY:Monday stand-up
END:VEVENT""",
]

TASKS = [
    """BEGIN:VTODO
UID:evo-task-1@tidewell.test
DTSTAMP:20250301T090000Z
SUMMARY:Order new fenders
DUE;VALUE=DATE:20250320
PRIORITY:1
STATUS:NEEDS-ACTION
END:VTODO""",
    """BEGIN:VTODO
UID:evo-task-2@tidewell.test
DTSTAMP:20250301T090000Z
SUMMARY:Renew berth licence
STATUS:COMPLETED
PERCENT-COMPLETE:100
COMPLETED:20250302T101500Z
END:VTODO""",
]

MEMOS = [
    """BEGIN:VJOURNAL
UID:evo-memo-1@tidewell.test
DTSTAMP:20250301T090000Z
DTSTART;VALUE=DATE:20250301
SUMMARY:Dredging notes
DESCRIPTION:Silt at berth 3 is back to last year's depth.
END:VJOURNAL""",
]


def new_source(registry, name, extension):
    source = EDataServer.Source.new(None, None)
    source.set_display_name(name)
    source.set_parent("local-stub")
    source.get_extension(extension).set_backend_name("local")
    registry.commit_source_sync(source, None)
    return registry.ref_source(source.get_uid())


def add_cards(source, cards):
    client = EBook.BookClient.connect_sync(source, TIMEOUT, None)
    for card in cards:
        contact = EBookContacts.Contact.new_from_vcard(card)
        client.add_contact_sync(contact, EBookContacts.BookOperationFlags.NONE, None)


def add_components(source, kind, texts):
    client = ECal.Client.connect_sync(source, kind, TIMEOUT, None)
    client.add_timezone_sync(zone_of(ZONE), None)
    for text in texts:
        client.create_object_sync(ICalGLib.Component.new_from_string(text), ECal.OperationFlags.NONE, None)


def zone_of(text):
    zone = ICalGLib.Timezone.new()
    zone.set_component(ICalGLib.Component.new_from_string(text))
    return zone


def main():
    registry = EDataServer.SourceRegistry.new_sync(None)
    add_cards(registry.ref_builtin_address_book(), [FULL_CARD] + SMALL_CARDS)
    suppliers = new_source(registry, "Suppliers", EDataServer.SOURCE_EXTENSION_ADDRESS_BOOK)
    add_cards(suppliers, [SUPPLIER_CARD])
    add_components(registry.ref_builtin_calendar(), ECal.ClientSourceType.EVENTS, EVENTS)
    add_components(registry.ref_builtin_task_list(), ECal.ClientSourceType.TASKS, TASKS)
    add_components(registry.ref_builtin_memo_list(), ECal.ClientSourceType.MEMOS, MEMOS)


main()

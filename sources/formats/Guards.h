#pragma once

// Input files are untrusted, and the parsers have known failures on crafted input: MIME parts
// nested without bound (deep recursion, a copy of the rest of the mail per level), a
// quoted-printable vCard value whose soft break runs into END:VCARD (the parser never returns),
// and CRLF mail that the MIME parser reads wrongly. These checks and repairs run before parsing.

#include <QByteArray>
#include <QString>

#include <functional>

namespace tw::pimdir {

inline constexpr qint64 kMaxMailBytes = 100LL * 1024 * 1024;
inline constexpr qint64 kMaxMailHeaderBytes = 1024 * 1024;  // read of a mail above kMaxMailBytes
// What is read first of a mail whose dates are wanted: a header seldom takes more.
inline constexpr qint64 kMailHeadFirstBytes = 16 * 1024;
inline constexpr qint64 kMaxCardBytes = 32LL * 1024 * 1024;
inline constexpr qint64 kMaxCalendarBytes = 32LL * 1024 * 1024;
inline constexpr qint64 kMaxNoteBytes = 32LL * 1024 * 1024;
inline constexpr int kMaxMimeDepth = 32;
inline constexpr int kMaxMimeParts = 10000;

// What a mail read only in part tells the export (Item::ReadNotes).
QString OversizeMailNote();
QString MimeLimitsNote();
QString HtmlLimitsNote();

// Where `needle` first stands in `data` from `from` on, or -1. With memmem: the scans of every
// mail and entry read cost less than Qt's search byte by byte.
qsizetype FindBytes(const QByteArray& data, const char* needle, qsizetype from = 0);

// Whether `needle` (lower-case ASCII letters only) stands in `data` in any letter case.
bool ContainsNoCase(const QByteArray& data, const char* needle);

// The content lines of a vCard or iCalendar text (each a property's line with the folded lines
// that continue it, line ends kept) that `keep` accepts, given the property's name in upper case
// without its group ("item1.tel" gives "TEL") and the value on its first line.
QByteArray KeepContentLines(const QByteArray& text,
                            const std::function<bool(const QByteArray& name, const QByteArray& value)>& keep);

// CRLF (and a lone CR at a line end) becomes LF.
QByteArray NormaliseLineEnds(const QByteArray& data);

// How deep the multiparts and enclosed messages of a mail nest and how many parts it has, found
// from the Content-Type lines and boundary lines alone. Stops counting once a limit is passed.
struct MimeShape {
    int depth = 0;
    int parts = 0;
};
MimeShape MeasureMime(const QByteArray& mail);
bool WithinMimeLimits(const MimeShape& shape);

// The header block of a mail, up to and including the empty line that ends it.
QByteArray MailHeaderBlock(const QByteArray& mail);

// Drops the soft-break "=" at the end of a quoted-printable vCard line when the next line ends
// the card (or there is none), so that the value ends where the card does.
QByteArray CloseVCardSoftBreaks(const QByteArray& vcard);

// The cards up to the end of the last END:VCARD line. The parser gives no card for an
// unterminated one anyway, but never returns when a soft break leads into the end of the data.
QByteArray CutAfterLastCard(const QByteArray& vcard);

// What the vCard parser is given: soft breaks closed, text after the last card cut, and a line
// that ends any value still running on (a soft break can swallow END:VCARD in ways the closing
// does not foresee), then a card end; the stray card this may add comes after the real ones.
// Empty when the data holds no whole card.
QByteArray PrepareVCard(const QByteArray& vcard);

// Exchange writes a time zone's name with its commas escaped where it defines the zone
// ("TZID:(UTC+01:00) Amsterdam\\, Berlin") but plain where a date refers to it
// ("DTSTART;TZID="(UTC+01:00) Amsterdam, Berlin":..."); the parser then finds no such zone and
// takes the time as local. The references are written as the definition is, so that they meet.
QByteArray MatchEscapedTimeZoneIds(const QByteArray& ics);

// libical writes a zone's name in a form of its own, a path that ends with the zone's name
// ("/freeassociation.sourceforge.net/Europe/Berlin", ".../Tzfile/Europe/Berlin"), and Evolution
// refers to it so without a VTIMEZONE; the parser then finds no such zone and takes the time as
// floating. Such a name (one that begins with "/") becomes the zone's own where its end names
// one the time-zone database knows.
QByteArray NameGlobalTimeZoneIds(const QByteArray& ics);

// An event with a date-time start and a date-only end ("DTEND;VALUE=DATE:20260106") would be
// read as an all-day event, its start time lost. Its end becomes the midnight that begins that
// date, in the start's zone, so that start and end both keep their meaning.
QByteArray EndAtMidnightOfDate(const QByteArray& ics);

}  // namespace tw::pimdir

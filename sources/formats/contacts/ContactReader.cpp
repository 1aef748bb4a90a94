#include "sources/formats/contacts/ContactReader.h"

#include "sources/formats/Guards.h"

#include <KContacts/VCardConverter>

namespace tw::pimdir {

using outlook::Error;
using outlook::Prop;
using KContacts::Addressee;
using KContacts::PhoneNumber;

namespace {

// The preferred number among those `fits` accepts, else the first of them.
template <typename Fits>
QString PickNumber(const PhoneNumber::List& numbers, Fits fits)
{
    QString first;
    for (const PhoneNumber& number : numbers) {
        if (!fits(number.type()))
            continue;
        if (number.type() & PhoneNumber::Pref)
            return number.number();
        if (first.isEmpty())
            first = number.number();
    }
    return first;
}

constexpr PhoneNumber::Type kNotVoice = PhoneNumber::Fax | PhoneNumber::Cell | PhoneNumber::Pager
    | PhoneNumber::Modem | PhoneNumber::Bbs | PhoneNumber::Video | PhoneNumber::Car | PhoneNumber::Pcs;

void SetPhones(FileItem& item, const Addressee& card)
{
    const PhoneNumber::List numbers = card.phoneNumbers();
    QString home = PickNumber(numbers, [](PhoneNumber::Type t) { return (t & PhoneNumber::Home) && !(t & kNotVoice); });
    // A number without a home or work type is taken as the home number when there is no other.
    if (home.isEmpty())
        home = PickNumber(numbers, [](PhoneNumber::Type t) {
            return !(t & (PhoneNumber::Home | PhoneNumber::Work)) && !(t & kNotVoice);
        });
    item.Set(Prop::HomeTelephoneNumber, home);
    item.Set(Prop::MobileTelephoneNumber, PickNumber(numbers, [](PhoneNumber::Type t) { return bool(t & PhoneNumber::Cell); }));
    item.Set(Prop::BusinessTelephoneNumber,
             PickNumber(numbers, [](PhoneNumber::Type t) { return (t & PhoneNumber::Work) && !(t & kNotVoice); }));
    item.Set(Prop::HomeFaxNumber,
             PickNumber(numbers, [](PhoneNumber::Type t) { return (t & PhoneNumber::Fax) && (t & PhoneNumber::Home); }));
    // A fax without a home type is a business fax, as the object model files it.
    item.Set(Prop::BusinessFaxNumber,
             PickNumber(numbers, [](PhoneNumber::Type t) { return (t & PhoneNumber::Fax) && !(t & PhoneNumber::Home); }));
}

QString StreetLines(const KContacts::Address& address)
{
    QStringList lines{address.street(), address.extended()};
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

KContacts::Address AddressOf(const Addressee& card, KContacts::Address::Type type)
{
    const auto addresses = card.addresses();
    for (const auto& address : addresses) {
        if (address.type() & type)
            return address;
    }
    // An address without a home or work type counts as the home address.
    if (type == KContacts::Address::Home) {
        for (const auto& address : addresses) {
            if (!(address.type() & (KContacts::Address::Home | KContacts::Address::Work)))
                return address;
        }
    }
    return {};
}

void SetAddresses(FileItem& item, const Addressee& card)
{
    const KContacts::Address home = AddressOf(card, KContacts::Address::Home);
    item.Set(Prop::HomeAddressStreet, StreetLines(home));
    item.Set(Prop::HomeAddressPostalCode, home.postalCode());
    item.Set(Prop::HomeAddressCity, home.locality());
    item.Set(Prop::HomeAddressState, home.region());
    item.Set(Prop::HomeAddressCountry, home.country());
    const KContacts::Address work = AddressOf(card, KContacts::Address::Work);
    item.Set(Prop::BusinessAddressStreet, StreetLines(work));
    item.Set(Prop::BusinessAddressCity, work.locality());
    item.Set(Prop::BusinessAddressState, work.region());
    item.Set(Prop::BusinessAddressCountry, work.country());
    item.Set(Prop::BusinessAddressPostalCode, work.postalCode());
    item.Set(Prop::BusinessAddressPostOfficeBox, work.postOfficeBox());
}

void SetHomePages(FileItem& item, const Addressee& card)
{
    using KContacts::ResourceLocatorUrl;
    ResourceLocatorUrl::List urls;
    if (card.url().isValid())
        urls << card.url();
    urls << card.extraUrlList();
    QString personal;
    QString business;
    QString untyped;
    for (const ResourceLocatorUrl& url : urls) {
        const QString text = url.url().toString();
        if ((url.type() & ResourceLocatorUrl::Work) && business.isEmpty())
            business = text;
        else if ((url.type() & ResourceLocatorUrl::Home) && personal.isEmpty())
            personal = text;
        else if (!(url.type() & (ResourceLocatorUrl::Work | ResourceLocatorUrl::Home)) && untyped.isEmpty())
            untyped = text;
    }
    item.Set(Prop::PersonalHomePage, personal.isEmpty() ? untyped : personal);
    item.Set(Prop::BusinessHomePage, business);
}

// "Last, First" as the object model files a contact, unless the card says how to file it.
QString FileAsOf(const Addressee& card)
{
    const QString given = card.custom(QStringLiteral("EVOLUTION"), QStringLiteral("FILE-AS"));
    if (!given.isEmpty())
        return given;
    const QString first = QStringList({card.givenName(), card.additionalName()}).join(QLatin1Char(' ')).trimmed();
    if (!card.familyName().isEmpty() && !first.isEmpty())
        return card.familyName() + QLatin1String(", ") + first;
    if (!card.familyName().isEmpty() || !first.isEmpty())
        return card.familyName() + first;
    return card.formattedName().isEmpty() ? card.organization() : card.formattedName();
}

// "J.R.S." from the first letters of the names, as the object model forms initials.
QString InitialsOf(const Addressee& card)
{
    QString initials;
    for (const QString& part : {card.givenName(), card.additionalName(), card.familyName()}) {
        const QStringList words = part.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& word : words)
            initials += word.at(0).toUpper() + QLatin1Char('.');
    }
    return initials;
}

bool IsGroup(const Addressee& card)
{
    return card.kind().compare(QLatin1String("group"), Qt::CaseInsensitive) == 0
        || card.custom(QStringLiteral("ADDRESSBOOKSERVER"), QStringLiteral("KIND")).compare(QLatin1String("group"), Qt::CaseInsensitive) == 0;
}

// The year address books give a birthday whose year is not known (X-APPLE-OMIT-YEAR=1604).
constexpr int kYearNotKnown = 1604;

QDateTime BirthdayOf(const Addressee& card)
{
    QDateTime birthday = card.birthday();
    if (!birthday.isValid())
        return outlook::NoDate();
    // A date written without a year (BDAY:--03-15) is read in the year -1.
    if (birthday.date().year() <= 0)
        birthday.setDate(QDate(kYearNotKnown, birthday.date().month(), birthday.date().day()));
    return card.birthdayHasTime() ? birthday : QDateTime(birthday.date(), QTime(0, 0));
}

bool HasUidLine(const QByteArray& card)
{
    const QByteArray upper = card.toUpper();
    return upper.contains("\nUID:") || upper.contains("\nUID;") || upper.startsWith("UID:");
}

// A vCard 2.1 value in quoted-printable may run on over the following lines, whatever they
// begin with; a card may hold another (an agent's).
bool LinesMayJoin(const QByteArray& card)
{
    const QByteArray upper = card.toUpper();
    const qsizetype begin = upper.indexOf("BEGIN:VCARD");
    return upper.contains("QUOTED-PRINTABLE") || (begin >= 0 && upper.indexOf("BEGIN:VCARD", begin + 1) >= 0);
}

}  // namespace

QByteArray CardDateLines(const QByteArray& card)
{
    if (LinesMayJoin(card))
        return card;
    // The card's frame, its revision, and what makes it a group.
    return KeepContentLines(card, [](const QByteArray& name, const QByteArray&) {
        return name == "BEGIN" || name == "END" || name == "VERSION" || name == "REV" || name.endsWith("KIND");
    });
}

std::unique_ptr<outlook::Item> ReadContact(const QByteArray& data, const ItemSource& source)
{
    const QByteArray prepared = PrepareVCard(data);
    const KContacts::Addressee::List cards =
        prepared.isEmpty() ? KContacts::Addressee::List() : KContacts::VCardConverter().parseVCards(prepared);
    if (cards.isEmpty())
        throw Error(QStringLiteral("The file %1 holds no readable vCard.").arg(source.Place()));
    const Addressee& card = cards.constFirst();

    auto item = std::make_unique<FileItem>(IsGroup(card) ? QStringLiteral("DistListItem") : QStringLiteral("ContactItem"), source);
    item->Set(Prop::FileAs, FileAsOf(card));
    item->Set(Prop::Subject, card.formattedName().isEmpty() ? FileAsOf(card) : card.formattedName());
    item->Set(Prop::LastName, card.familyName());
    item->Set(Prop::MiddleName, card.additionalName());
    item->Set(Prop::FirstName, card.givenName());
    item->Set(Prop::Initials, InitialsOf(card));
    SetPhones(*item, card);
    SetAddresses(*item, card);
    SetHomePages(*item, card);
    const QStringList emails = card.emails();
    item->Set(Prop::Email1Address, emails.value(0));
    item->Set(Prop::Email2Address, emails.value(1));
    item->Set(Prop::CompanyName, card.organization());
    item->Set(Prop::Department, card.department());
    item->Set(Prop::Categories, card.categories().join(QLatin1String(", ")));
    item->Set(Prop::Birthday, BirthdayOf(card));
    item->Set(Prop::Body, card.note());
    item->Set(Prop::CreationTime, DateOrNoDate(source.created));
    item->Set(Prop::LastModificationTime, DateOrNoDate(card.revision().isValid() ? card.revision() : source.modified));
    // A card without a UID gets a random one from the parser, which would change every run.
    item->Set(Prop::EntryID, source.EntryIdFor(HasUidLine(prepared) ? card.uid() : QString()));
    return item;
}

}  // namespace tw::pimdir

/*
 * Behaviour shared by the data sources: it sorts properties by the accessor that reads them,
 * spells their names for messages, and supplies fallbacks for collections that override neither
 * ReadItems() nor Names(). Both fallbacks are built on the collection's own virtual calls.
 * ReadItems() only stores the indexes, and the fetching waits for the run's Parse().
 */
#include "Outlook.h"

namespace tw::outlook {

PropType TypeOf(Prop prop)
{
    // The tests go from the last group back to the first, each against the first member of its
    // group, so the order of Prop decides the result. PatternEndDate lies below Duration but not
    // below CreationTime and gives Date; a member added just before Duration would be a Date too.
    if (prop >= Prop::AllDayEvent)
        return PropType::Flag;
    if (prop >= Prop::Duration)
        return PropType::Number;
    if (prop >= Prop::CreationTime)
        return PropType::Date;
    return PropType::Text;
}

QString PropName(Prop prop)
{
    switch (prop) {
#define TW_PROP(name) \
    case Prop::name:  \
        return QStringLiteral(#name);
        TW_PROP(SenderName) TW_PROP(To) TW_PROP(CC) TW_PROP(Subject) TW_PROP(Body) TW_PROP(EntryID)
        TW_PROP(Categories) TW_PROP(Location) TW_PROP(RequiredAttendees) TW_PROP(OptionalAttendees)
        TW_PROP(Type) TW_PROP(Companies) TW_PROP(FileAs) TW_PROP(HomeTelephoneNumber)
        TW_PROP(MobileTelephoneNumber) TW_PROP(BusinessTelephoneNumber) TW_PROP(LastName)
        TW_PROP(MiddleName) TW_PROP(FirstName) TW_PROP(Initials) TW_PROP(HomeFaxNumber)
        TW_PROP(HomeAddressStreet) TW_PROP(HomeAddressPostalCode) TW_PROP(HomeAddressCity)
        TW_PROP(HomeAddressState) TW_PROP(HomeAddressCountry) TW_PROP(PersonalHomePage)
        TW_PROP(Email1Address) TW_PROP(Email2Address) TW_PROP(CompanyName) TW_PROP(Department)
        TW_PROP(BusinessFaxNumber) TW_PROP(BusinessAddressStreet) TW_PROP(BusinessAddressCity)
        TW_PROP(BusinessAddressState) TW_PROP(BusinessAddressCountry)
        TW_PROP(BusinessAddressPostalCode) TW_PROP(BusinessAddressPostOfficeBox)
        TW_PROP(BusinessHomePage) TW_PROP(CreationTime) TW_PROP(ReceivedTime)
        TW_PROP(LastModificationTime) TW_PROP(Start) TW_PROP(End) TW_PROP(Birthday) TW_PROP(DueDate)
        TW_PROP(StartDate) TW_PROP(DateCompleted) TW_PROP(Duration) TW_PROP(BusyStatus) TW_PROP(Status)
        TW_PROP(TotalWork) TW_PROP(PercentComplete) TW_PROP(AllDayEvent) TW_PROP(Complete)
        TW_PROP(PatternEndDate) TW_PROP(IsRecurring)
#undef TW_PROP
    }
    return {};
}

namespace {

// The run of a collection that reads nothing ahead: each item is fetched when the run is parsed.
class FetchedWhenParsed final : public Items::ReadRun {
public:
    FetchedWhenParsed(Items& items, std::vector<int32_t> indexes, Items::Fetch what)
        : items_(items), indexes_(std::move(indexes)), what_(what)
    {
    }
    void Parse(const Items::ItemTaker& take) override
    {
        // A failure is kept for its own item and the run goes on: with indexes 3, 4, 5 and 4
        // throwing, the taker gets an item, null with the error, then an item. take() stands
        // outside the try, so what it throws itself leaves Parse().
        for (const int32_t index : indexes_) {
            std::unique_ptr<outlook::Item> item;
            std::exception_ptr error;
            try {
                item = items_.FetchItem(index, what_);
            } catch (...) {
                error = std::current_exception();
            }
            take(std::move(item), error);
        }
    }

private:
    // Not owned: the collection must outlive the run.
    Items& items_;
    std::vector<int32_t> indexes_;
    Items::Fetch what_;
};

}  // namespace

std::unique_ptr<Items::ReadRun> Items::ReadItems(std::vector<int32_t> indexes, Fetch what)
{
    return std::make_unique<FetchedWhenParsed>(*this, std::move(indexes), what);
}

QStringList Folders::Names()
{
    QStringList names;
    const int32_t count = Count();
    for (int32_t i = 1; i <= count; ++i) {
        const std::unique_ptr<Folder> folder = Item(i);
        // An index without a folder still adds an entry, so that names.at(i - 1) keeps belonging
        // to Item(i).
        names << (folder ? folder->Name() : QString());
    }
    return names;
}

}  // namespace tw::outlook

/*
 * Reads Outlook data files through libpff's C calls and offers their items through the MapiProps,
 * MapiMessage and MapiAttachment interfaces. PffFile owns the open handle; the folder functions
 * walk down from its root folder to an item, Message() wraps that item, and the wrapper hands out
 * its properties, recipients and attachments. The wrappers share ownership of the PffFile, so the
 * handle stays open until the last of them is gone. A libpff failure that is to be reported goes
 * through PffFile::Fail, which throws it as an outlook::Error, while a property that is absent or
 * of another type comes back as nullopt.
 */
#include "sources/pst/Pff.h"

#include "sources/shared/FileStamp.h"

#include "sources/pst/CodePages.h"
#include "sources/pst/NamedPropIndex.h"

#include <QFile>
#include <QTextCodec>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace tw::pst {

using outlook::Error;

namespace {

// MAPI value types.
constexpr uint32_t kShort = 0x0002;
constexpr uint32_t kLong = 0x0003;
constexpr uint32_t kFloat = 0x0004;
constexpr uint32_t kDouble = 0x0005;
constexpr uint32_t kBoolean = 0x000B;
constexpr uint32_t kLongLong = 0x0014;
constexpr uint32_t kString8 = 0x001E;
constexpr uint32_t kUnicode = 0x001F;
constexpr uint32_t kSysTime = 0x0040;
constexpr uint32_t kBinary = 0x0102;
constexpr uint32_t kMultiString8 = 0x101E;
constexpr uint32_t kMultiUnicode = 0x101F;

// MAPI property identifiers without their value type: Find() matches an identifier whatever its
// type, and the reading method then checks the type itself.
constexpr uint32_t kDisplayName = 0x3001;
constexpr uint32_t kRecipientType = 0x0C15;
constexpr uint32_t kMessageCodePage = 0x3FFD;
constexpr uint32_t kInternetCodePage = 0x3FDE;
constexpr uint32_t kAttachSize = 0x0E20;
// The attachment's content itself, which OtherPropertyBytes() leaves out of its sum.
constexpr uint32_t kAttachDataBin = 0x3701;
// What PR_ATTACH_SIZE may count beyond the content and the other properties.
constexpr qint64 kAttachSizeSlack = 64;

// libpff's text for a failure: the innermost reason of its chain, which says what was wrong
// ("unable to read file header data"), without the name of the function that found it.
QString ErrorText(libpff_error_t* error)
{
    if (error == nullptr)
        return QStringLiteral("no reason given");
    // The buffer starts as zeros, so if libpff writes nothing into it the text is empty and the
    // function falls through to "no reason given".
    std::vector<char> text(16384, '\0');
    libpff_error_backtrace_sprint(error, text.data(), text.size());
    QString message = QString::fromUtf8(text.data()).trimmed();
    message = message.left(message.indexOf(QLatin1Char('\n'))).trimmed();
    // Cuts a leading function name only when the part before the colon is a single word:
    // "some_function: unable to read data." becomes "unable to read data.", while "cannot read
    // block: bad size" is kept whole.
    const int colon = message.indexOf(QLatin1String(": "));
    if (colon > 0 && !message.left(colon).contains(QLatin1Char(' ')))
        message = message.mid(colon + 2);
    // PffFile::Fail puts its own full stop after the reason, so one left here would be doubled.
    while (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    return message.isEmpty() ? QStringLiteral("no reason given") : message;
}

QString Utf8(const std::vector<uint8_t>& bytes)
{
    // The sizes libpff gives for UTF-8 text count the closing NUL, which must not end up in the
    // QString. strnlen stops at the first NUL and, if there is none, at the end of the buffer.
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    return QString::fromUtf8(data, static_cast<int>(strnlen(data, bytes.size())));
}

// The properties of one record set, found by tag or by name.
class PffProps final : public MapiProps {
public:
    // Opens record set number `set` of the item. An ordinary item is read from one set, while the
    // recipient table has one set per row, so there the number is the row. A number past the last
    // set is no error: set_ stays null and Find() then reports every property as missing.
    PffProps(std::shared_ptr<const PffFile> file, libpff_item_t* item, int set) : file_(std::move(file))
    {
        libpff_error_t* error = nullptr;
        int sets = 0;
        if (libpff_item_get_number_of_record_sets(item, &sets, &error) != 1)
            file_->Fail(error, "counting the property sets of an item");
        if (set >= sets)
            return;  // an item without properties: every one is missing
        if (libpff_item_get_record_set_by_index(item, set, &set_, &error) != 1)
            file_->Fail(error, "reading the properties of an item");
    }
    ~PffProps() override
    {
        // This runs before the members are destroyed, so file_ still keeps the file open while the
        // record set is freed.
        if (set_ != nullptr)
            libpff_record_set_free(&set_, nullptr);
    }
    // set_ is a plain owning pointer: a copy would free the same record set a second time.
    PffProps(const PffProps&) = delete;
    PffProps& operator=(const PffProps&) = delete;

    // Gives nullopt for a missing property but an empty string for one that is there without
    // content. 8-bit text goes through the message's own codec when String8Codec() names one; all
    // other text is converted to UTF-8 by libpff and then read by Utf8().
    std::optional<QString> String(const PropKey& key) override
    {
        libpff_record_entry_t* entry = Find(key);
        const uint32_t type = TypeOf(entry);
        if (type != kString8 && type != kUnicode)
            return std::nullopt;
        // The raw value may carry a NUL and bytes after it; section() keeps what stands before the
        // first NUL, as Utf8() does on the other path.
        if (type == kString8)
            if (QTextCodec* codec = String8Codec())
                return codec->toUnicode(Raw(entry, "reading a text property")).section(QChar(0), 0, 0);
        libpff_error_t* error = nullptr;
        size_t size = 0;
        if (libpff_record_entry_get_data_as_utf8_string_size(entry, &size, &error) != 1)
            file_->Fail(error, "reading a text property");
        if (size == 0)
            return QString();
        std::vector<uint8_t> text(size);
        if (libpff_record_entry_get_data_as_utf8_string(entry, text.data(), size, &error) != 1)
            file_->Fail(error, "reading a text property");
        return Utf8(text);
    }

    std::optional<QStringList> Strings(const PropKey& key) override
    {
        libpff_record_entry_t* entry = Find(key);
        const uint32_t type = TypeOf(entry);
        // A property stored as a single string is accepted as a list of one. String() looks the
        // entry up again, and as the type has just been checked its result holds a value.
        if (type == kString8 || type == kUnicode)
            return QStringList{*String(key)};
        if (type != kMultiString8 && type != kMultiUnicode)
            return std::nullopt;
        // Read from the raw value: libpff's own list reader gives no values for these.
        QTextCodec* codec = type == kMultiUnicode ? nullptr : String8Codec();
        // MultiValueStrings() takes a null codec to mean UTF-16, so 8-bit lists need a codec even
        // where String8Codec() has none to offer. Without this fallback the bytes would be joined
        // in pairs into wrong characters.
        if (type == kMultiString8 && codec == nullptr)
            codec = QTextCodec::codecForName("windows-1252");
        const std::optional<QStringList> list = MultiValueStrings(Raw(entry, "reading a list property"), codec);
        if (!list)
            throw Error(QStringLiteral("The Outlook data file %1 cannot be read (reading a list property): "
                                       "the list is damaged.").arg(file_->Path()));
        return list;
    }

    // The value is handed on as the file stores it, in FILETIME units (100 nanoseconds since 1601,
    // UTC); nothing is converted here.
    std::optional<uint64_t> FileTime(const PropKey& key) override
    {
        libpff_record_entry_t* entry = Find(key);
        if (TypeOf(entry) != kSysTime)
            return std::nullopt;
        libpff_error_t* error = nullptr;
        uint64_t value = 0;
        if (libpff_record_entry_get_data_as_filetime(entry, &value, &error) != 1)
            file_->Fail(error, "reading a date property");
        return value;
    }

    // Widens each integer type to 64 bits. libpff returns unsigned values, so each is first cast
    // to the signed type of its own width: a 16-bit 0xFFFF comes out as -1, where widening it
    // directly would give 65535. A yes/no value becomes exactly 1 or 0.
    std::optional<int64_t> Integer(const PropKey& key) override
    {
        libpff_record_entry_t* entry = Find(key);
        libpff_error_t* error = nullptr;
        switch (TypeOf(entry)) {
        case kShort: {
            uint16_t value = 0;
            if (libpff_record_entry_get_data_as_16bit_integer(entry, &value, &error) != 1)
                file_->Fail(error, "reading a number property");
            return static_cast<int16_t>(value);
        }
        case kLong: {
            uint32_t value = 0;
            if (libpff_record_entry_get_data_as_32bit_integer(entry, &value, &error) != 1)
                file_->Fail(error, "reading a number property");
            return static_cast<int32_t>(value);
        }
        case kLongLong: {
            uint64_t value = 0;
            if (libpff_record_entry_get_data_as_64bit_integer(entry, &value, &error) != 1)
                file_->Fail(error, "reading a number property");
            return static_cast<int64_t>(value);
        }
        case kBoolean: {
            uint8_t value = 0;
            if (libpff_record_entry_get_data_as_boolean(entry, &value, &error) != 1)
                file_->Fail(error, "reading a yes/no property");
            return value != 0 ? 1 : 0;
        }
        default:
            return std::nullopt;
        }
    }

    std::optional<double> Real(const PropKey& key) override
    {
        libpff_record_entry_t* entry = Find(key);
        const uint32_t type = TypeOf(entry);
        if (type != kDouble && type != kFloat)
            return std::nullopt;
        libpff_error_t* error = nullptr;
        double value = 0;
        if (libpff_record_entry_get_data_as_floating_point(entry, &value, &error) != 1)
            file_->Fail(error, "reading a number property");
        return value;
    }

    std::optional<QByteArray> Binary(const PropKey& key) override
    {
        libpff_record_entry_t* entry = Find(key);
        if (TypeOf(entry) != kBinary)
            return std::nullopt;
        return Raw(entry, "reading a binary property");
    }

private:
    // Copies an entry's bytes undecoded. `doing` is the phrase the error message shows for what
    // was being read, so callers name their own task. A value of size zero returns empty before
    // any data is asked for.
    QByteArray Raw(libpff_record_entry_t* entry, const char* doing)
    {
        libpff_error_t* error = nullptr;
        size_t size = 0;
        if (libpff_record_entry_get_data_size(entry, &size, &error) != 1)
            file_->Fail(error, doing);
        QByteArray data;
        if (size == 0)
            return data;
        // The length is cast to int for QByteArray, so a larger size has to be refused before the
        // cast, which could otherwise turn it into a negative or much too small length.
        if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
            throw Error(QStringLiteral("The Outlook data file %1 holds a value too large to read.").arg(file_->Path()));
        data.resize(static_cast<int>(size));
        if (libpff_record_entry_get_data(entry, reinterpret_cast<uint8_t*>(data.data()), size, &error) != 1)
            file_->Fail(error, doing);
        return data;
    }

    // The 8-bit text of an old (ANSI) file is in the message's code page; libpff would read it
    // as Windows-1252 whatever the page. None: leave it to libpff (Windows-1252, or no page).
    QTextCodec* String8Codec()
    {
        // Worked out once per record set and then kept, since every 8-bit string asks for it. Zero
        // means that the search was made and no codec is needed, which differs from the empty
        // optional, where no search has been made yet.
        if (!codePage_) {
            codePage_ = 0;
            // The first page that is not in the excluded list wins. With 1252 under the first tag
            // and 1250 under the second, the first is passed over and 1250 is used; with 1251
            // under the first, the second is not read. Integer() does not need a codec, so this
            // cannot call itself again.
            for (uint32_t tag : {kMessageCodePage, kInternetCodePage}) {
                const std::optional<int64_t> page = Integer(Tag(tag));
                if (page && *page != 1252 && *page != 20127 && *page != 0 && *page != 1200 && *page != 1201) {
                    codePage_ = *page;
                    break;
                }
            }
        }
        // CodecForCodePage() gives none for a page Qt does not know, and String() then falls back
        // to libpff's own conversion.
        return *codePage_ != 0 ? CodecForCodePage(*codePage_) : nullptr;
    }

    // Filled by String8Codec() on first use: empty before that, then the page to decode with, or 0
    // for none.
    std::optional<int64_t> codePage_;
    // Gives 0 when there is no entry or its type cannot be read. No MAPI type constant above is 0,
    // so callers can compare the result directly and need no null check of their own before they
    // use the entry.
    uint32_t TypeOf(libpff_record_entry_t* entry) const
    {
        if (entry == nullptr)
            return 0;
        libpff_error_t* error = nullptr;
        uint32_t type = 0;
        if (libpff_record_entry_get_value_type(entry, &type, &error) != 1) {
            libpff_error_free(&error);
            return 0;
        }
        return type;
    }

    // The entry of a property; none when the item lacks it. Named properties are matched by
    // their set and number or name, never by the number alone: numbers repeat across sets.
    libpff_record_entry_t* Find(const PropKey& key)
    {
        if (set_ == nullptr)
            return nullptr;
        libpff_error_t* error = nullptr;
        libpff_record_entry_t* entry = nullptr;
        if (!key.Named()) {
            // The flags make the identifier the only thing compared: the value type passed as 0 is
            // ignored, and the name map is left out, so the entry is found by the number it is
            // stored under. libpff answers 1 for found, 0 for absent and -1 for a failure, and
            // only the last one throws.
            const int found = libpff_record_set_get_entry_by_type(
                set_, key.id, 0, &entry,
                LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE | LIBPFF_ENTRY_VALUE_FLAG_IGNORE_NAME_TO_ID_MAP, &error);
            if (found == -1)
                file_->Fail(error, "looking up a property");
            return found == 1 ? entry : nullptr;
        }
        // A named property's stored identifier is assigned by each file, so it cannot be looked up
        // by a fixed number. The entries are walked in order and the first match is returned,
        // which makes a missing named property cost a pass over the whole set.
        int count = 0;
        if (libpff_record_set_get_number_of_entries(set_, &count, &error) != 1)
            file_->Fail(error, "listing the properties of an item");
        for (int i = 0; i < count; ++i) {
            entry = nullptr;
            if (libpff_record_set_get_entry_by_index(set_, i, &entry, &error) != 1)
                file_->Fail(error, "listing the properties of an item");
            if (Matches(entry, key))
                return entry;
        }
        return nullptr;
    }

    // Tells whether an entry is the named property `key` stands for. An entry without a name, as
    // ordinary tags are, or one whose name cannot be read is simply no match; the error is freed
    // here because it goes no further. `key` must be a named one, as key.set is dereferenced.
    bool Matches(libpff_record_entry_t* entry, const PropKey& key) const
    {
        libpff_error_t* error = nullptr;
        libpff_name_to_id_map_entry_t* name = nullptr;
        const int mapped = libpff_record_entry_get_name_to_id_map_entry(entry, &name, &error);
        if (mapped != 1) {
            libpff_error_free(&error);
            return false;
        }
        PropSet set{};
        uint8_t kind = 0;
        if (libpff_name_to_id_map_entry_get_guid(name, set.data(), set.size(), &error) != 1
            || libpff_name_to_id_map_entry_get_type(name, &kind, &error) != 1) {
            libpff_error_free(&error);
            return false;
        }
        // Both sides hold the 16 bytes in stored order, so they compare directly. This comes
        // before the number or name, because the same number may occur in another set.
        if (set != *key.set)
            return false;
        // Without a name the key goes by number. The entry has to be of the numeric kind as well,
        // so a property named by a string cannot match a numeric key.
        if (key.name == nullptr) {
            uint32_t number = 0;
            if (kind != LIBPFF_NAME_TO_ID_MAP_ENTRY_TYPE_NUMERIC
                || libpff_name_to_id_map_entry_get_number(name, &number, &error) != 1) {
                libpff_error_free(&error);
                return false;
            }
            return number == key.id;
        }
        size_t size = 0;
        if (kind != LIBPFF_NAME_TO_ID_MAP_ENTRY_TYPE_STRING
            || libpff_name_to_id_map_entry_get_utf8_string_size(name, &size, &error) != 1 || size == 0) {
            libpff_error_free(&error);
            return false;
        }
        std::vector<uint8_t> text(size);
        if (libpff_name_to_id_map_entry_get_utf8_string(name, text.data(), size, &error) != 1) {
            libpff_error_free(&error);
            return false;
        }
        // The comparison is exact, including upper and lower case. Utf8() drops the closing NUL
        // that `size` counts, without which the two would differ in length.
        return Utf8(text) == QLatin1String(key.name);
    }

    // Held so that the file outlives set_, which was read from it.
    std::shared_ptr<const PffFile> file_;
    libpff_record_set_t* set_ = nullptr;
};

class PffAttachment final : public MapiAttachment {
public:
    PffAttachment(std::shared_ptr<const PffFile> file, ItemPtr item)
        : file_(std::move(file)), item_(std::move(item)), props_(ItemProps(file_, item_.get()))
    {
    }
    MapiProps& Props() override { return *props_; }
    // Whatever is neither data nor an embedded item counts as a reference, so a kind this code
    // does not know is also reported as one.
    Kind AttachKind() override
    {
        libpff_error_t* error = nullptr;
        int type = 0;
        if (libpff_attachment_get_type(item_.get(), &type, &error) != 1)
            file_->Fail(error, "reading the kind of an attachment");
        if (type == LIBPFF_ATTACHMENT_TYPE_DATA)
            return Kind::Data;
        if (type == LIBPFF_ATTACHMENT_TYPE_ITEM)
            return Kind::Message;
        return Kind::Reference;
    }
    qint64 DataSize() override
    {
        libpff_error_t* error = nullptr;
        size64_t size = 0;
        if (libpff_attachment_get_data_size(item_.get(), &size, &error) != 1)
            file_->Fail(error, "reading the size of an attachment");
        const qint64 data = static_cast<qint64>(std::min<size64_t>(size, std::numeric_limits<qint64>::max()));
        // PR_ATTACH_SIZE counts the content and the attachment's other properties; libpff gives
        // a content it cannot find in a damaged file as empty.
        const qint64 expected = props_->Integer(Tag(kAttachSize)).value_or(0) - OtherPropertyBytes();
        // If PR_ATTACH_SIZE is 10000 and the other properties take 400 bytes, 9600 bytes of
        // content are expected. Content of 9540 passes, since 9540 + 64 is 9604, but an empty one
        // gives 64 and throws. An attachment without PR_ATTACH_SIZE has an expected size of zero
        // or less, so it passes whatever it holds.
        if (data + kAttachSizeSlack < expected)
            throw Error(QStringLiteral("The Outlook data file %1 cannot be read (reading an attachment): "
                                       "it holds %2 of the attachment's %3 bytes.")
                            .arg(file_->Path())
                            .arg(data)
                            .arg(expected));
        return data;
    }
    void CopyData(QIODevice& target) override
    {
        libpff_error_t* error = nullptr;
        // DataSize() also checks for damage, so content that is too short throws here, before
        // anything has been written to `target`.
        const auto size = static_cast<size64_t>(DataSize());
        // The read position belongs to the attachment item and stays where the last read left it;
        // without going back to the start a second copy would begin at the end.
        if (libpff_attachment_data_seek_offset(item_.get(), 0, SEEK_SET, &error) < 0)
            file_->Fail(error, "reading an attachment");
        std::vector<uint8_t> buffer(64 * 1024);
        size64_t left = size;
        // Copies in pieces of at most 64 KiB, so memory use does not grow with the attachment:
        // 150000 bytes go as 65536, 65536 and 18928. A read may return less than was asked for, so
        // `left` goes down by what really came.
        while (left > 0) {
            const size_t want = static_cast<size_t>(std::min<size64_t>(left, buffer.size()));
            const ssize_t got = libpff_attachment_data_read_buffer(item_.get(), buffer.data(), want, &error);
            if (got < 0)
                file_->Fail(error, "reading an attachment");
            // A read of nothing while bytes are still due would repeat forever, so it is taken as
            // the end of the file's data.
            if (got == 0)
                throw Error(QStringLiteral("The Outlook data file %1 ends inside an attachment.").arg(file_->Path()));
            // A partial write counts as a failure too, as the bytes not taken would be lost from
            // the copy. What was written before stays in `target`; the caller has to deal with it.
            if (target.write(reinterpret_cast<const char*>(buffer.data()), got) != got)
                throw Error(QStringLiteral("The attachment could not be written: %1").arg(target.errorString()));
            left -= static_cast<size64_t>(got);
        }
    }
    // The attached item becomes a message of its own with a share in the file, and its attachments
    // can hold messages in turn.
    std::unique_ptr<MapiMessage> AttachedMessage() override
    {
        libpff_error_t* error = nullptr;
        libpff_item_t* attached = nullptr;
        if (libpff_attachment_get_item(item_.get(), &attached, &error) != 1)
            file_->Fail(error, "reading an attached item");
        return Message(file_, ItemPtr(attached));
    }

private:
    // The bytes the attachment's properties other than its content take.
    qint64 OtherPropertyBytes() const
    {
        libpff_error_t* error = nullptr;
        libpff_record_set_t* set = nullptr;
        // Opens a record set of its own, because MapiProps looks up single properties and offers
        // no way to go through all of them.
        if (libpff_item_get_record_set_by_index(item_.get(), 0, &set, &error) != 1)
            file_->Fail(error, "reading the properties of an attachment");
        qint64 bytes = 0;
        int count = 0;
        // Failures are collected in `ok` instead of thrown at once, because `set` is a plain
        // pointer and must be freed first. The && chain and the loop condition stop at the first
        // failure, so `error` still describes that one when Fail() is called below.
        bool ok = libpff_record_set_get_number_of_entries(set, &count, &error) == 1;
        for (int i = 0; ok && i < count; ++i) {
            libpff_record_entry_t* entry = nullptr;
            uint32_t tag = 0;
            size_t size = 0;
            ok = libpff_record_set_get_entry_by_index(set, i, &entry, &error) == 1
                 && libpff_record_entry_get_entry_type(entry, &tag, &error) == 1
                 && libpff_record_entry_get_data_size(entry, &size, &error) == 1;
            if (ok && tag != kAttachDataBin)
                bytes += static_cast<qint64>(size);
        }
        libpff_record_set_free(&set, nullptr);
        if (!ok)
            file_->Fail(error, "reading the properties of an attachment");
        return bytes;
    }

    std::shared_ptr<const PffFile> file_;
    ItemPtr item_;
    // Declared after item_ on purpose: it is built from item_, and members are destroyed in
    // reverse order, so the record set is freed before its item and the item before its share in
    // the file. PffMessage keeps the same order.
    std::unique_ptr<MapiProps> props_;
};

class PffMessage final : public MapiMessage {
public:
    PffMessage(std::shared_ptr<const PffFile> file, ItemPtr item)
        : file_(std::move(file)), item_(std::move(item)), props_(ItemProps(file_, item_.get()))
    {
    }
    MapiProps& Props() override { return *props_; }

    std::optional<QByteArray> RtfBody() override
    {
        libpff_error_t* error = nullptr;
        size_t size = 0;
        const int found = libpff_message_get_rtf_body_size(item_.get(), &size, &error);
        if (found == -1)
            file_->Fail(error, "reading the RTF body of a message");
        // A body of size zero is treated like a missing one, so a caller that gets a value knows
        // there was something stored.
        if (found == 0 || size == 0)
            return std::nullopt;
        if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
            throw Error(QStringLiteral("The Outlook data file %1 holds a value too large to read.").arg(file_->Path()));
        QByteArray rtf(static_cast<int>(size), '\0');
        if (libpff_message_get_rtf_body(item_.get(), reinterpret_cast<uint8_t*>(rtf.data()), size, &error) != 1)
            file_->Fail(error, "reading the RTF body of a message");
        // The text ends at its first NUL, so a terminator counted in `size` is not handed on as
        // part of the RTF.
        rtf.truncate(static_cast<int>(strnlen(rtf.constData(), size)));
        return rtf;
    }

    // The recipient table is itself an item whose record sets are the rows, so each row is read
    // with ItemProps() as if it were a small item. A message without a table gives an empty list.
    std::vector<Recipient> Recipients() override
    {
        libpff_error_t* error = nullptr;
        libpff_item_t* table = nullptr;
        const int found = libpff_message_get_recipients(item_.get(), &table, &error);
        if (found == -1)
            file_->Fail(error, "reading the recipients of a message");
        std::vector<Recipient> recipients;
        if (found == 0 || table == nullptr)
            return recipients;
        // Takes over the table at once, so it is freed even when a row throws. The row's
        // properties live only for one pass of the loop and are therefore gone before the table
        // is.
        const ItemPtr owned(table);
        int rows = 0;
        if (libpff_item_get_number_of_record_sets(table, &rows, &error) != 1)
            file_->Fail(error, "reading the recipients of a message");
        for (int row = 0; row < rows; ++row) {
            const auto props = ItemProps(file_, table, row);
            // A row lacking a name or type is still kept, with an empty name or type 0, which is
            // none of To, CC and BCC.
            recipients.push_back({props->String(Tag(kDisplayName)).value_or(QString()),
                                  static_cast<int>(props->Integer(Tag(kRecipientType)).value_or(0))});
        }
        return recipients;
    }

    int AttachmentCount() override
    {
        libpff_error_t* error = nullptr;
        int count = 0;
        if (libpff_message_get_number_of_attachments(item_.get(), &count, &error) != 1)
            file_->Fail(error, "counting the attachments of a message");
        return count;
    }

    // The index goes to libpff unchecked; one it refuses ends in an Error. The attachment returned
    // has its own share in the file.
    std::unique_ptr<MapiAttachment> Attachment(int index) override
    {
        libpff_error_t* error = nullptr;
        libpff_item_t* attachment = nullptr;
        if (libpff_message_get_attachment(item_.get(), index, &attachment, &error) != 1)
            file_->Fail(error, "reading an attachment");
        return std::make_unique<PffAttachment>(file_, ItemPtr(attachment));
    }

private:
    std::shared_ptr<const PffFile> file_;
    ItemPtr item_;
    std::unique_ptr<MapiProps> props_;
};

}  // namespace

void ItemFree::operator()(libpff_item_t* item) const
{
    // libpff frees through a pointer to the pointer and clears it; here that is only the
    // parameter. The error is not asked for, since a deleter runs during destruction and must not
    // throw.
    libpff_item_free(&item, nullptr);
}

PffFile::PffFile(const QString& path) : path_(path)
{
    libpff_error_t* error = nullptr;
    if (libpff_file_initialize(&file_, &error) != 1)
        Fail(error, "preparing to read it");
    // The same stamp before and after the opening names the file that was opened.
    const QByteArray before = FileCacheStamp(path);
    // libpff takes a narrow path, so the name is encoded the way Qt encodes file names on this
    // system.
    if (libpff_file_open(file_, QFile::encodeName(path).constData(), LIBPFF_OPEN_READ, &error) != 1) {
        // A constructor that throws gets no destructor call, so the handle has to be freed here.
        // `error` is separate from the handle and still holds the reason for Fail() below.
        libpff_file_free(&file_, nullptr);
        ForgetNamedPropIndex();  // the map the failed opening read is gone
        Fail(error, "opening it");
    }
    // If the two stamps differ, the file changed while it was being opened and neither is sure to
    // describe what was read, so stamp_ is left unset.
    if (before == FileCacheStamp(path))
        stamp_ = before;
}

PffFile::~PffFile()
{
    libpff_file_close(file_, nullptr);
    libpff_file_free(&file_, nullptr);
    // Comes after the free: the index is keyed by the address of a map, and a file opened later
    // could get a map at the same address and be answered with entries that no longer exist. It
    // forgets all files, so others still open are learnt anew.
    ForgetNamedPropIndex();
}

// Always throws, and the callers rely on that: they go on as if the call had succeeded and have no
// return after it. A null error is allowed and gives "no reason given".
void PffFile::Fail(libpff_error_t*& error, const char* doing) const
{
    // The text is copied out before the error is freed. As `error` is a reference, the caller's
    // own pointer is the one cleared.
    const QString reason = ErrorText(error);
    libpff_error_free(&error);
    throw Error(QStringLiteral("The Outlook data file %1 cannot be read (%2): %3.")
                    .arg(path_, QString::fromLatin1(doing), reason));
}

ItemPtr PffFile::MessageStore() const
{
    libpff_error_t* error = nullptr;
    libpff_item_t* store = nullptr;
    const int found = libpff_file_get_message_store(file_, &store, &error);
    if (found == -1)
        Fail(error, "reading its message store");
    // A file without a message store gives an empty pointer, not an exception, so callers have to
    // test it. ItemById() does the same for an identifier that is not in the file; RootFolder()
    // throws instead, as nothing can be listed without one.
    return ItemPtr(found == 1 ? store : nullptr);
}

ItemPtr PffFile::RootFolder() const
{
    libpff_error_t* error = nullptr;
    libpff_item_t* root = nullptr;
    const int found = libpff_file_get_root_folder(file_, &root, &error);
    if (found == -1)
        Fail(error, "reading its folders");
    if (found == 0)
        throw Error(QStringLiteral("The Outlook data file %1 cannot be read (reading its folders): it is damaged or "
                                   "not an Outlook data file.")
                        .arg(path_));
    return ItemPtr(root);
}

ItemPtr PffFile::ItemById(uint32_t identifier) const
{
    libpff_error_t* error = nullptr;
    libpff_item_t* item = nullptr;
    const int found = libpff_file_get_item_by_identifier(file_, identifier, &item, &error);
    if (found == -1)
        Fail(error, "looking up an item");
    return ItemPtr(found == 1 ? item : nullptr);
}

uint32_t ItemIdentifier(const PffFile& file, libpff_item_t* item)
{
    libpff_error_t* error = nullptr;
    uint32_t identifier = 0;
    if (libpff_item_get_identifier(item, &identifier, &error) != 1)
        file.Fail(error, "reading the identifier of an item");
    return identifier;
}

// Splits a raw multi-value: a 32-bit little-endian count, that many 32-bit offsets from the start
// of the value, then the strings. Each string ends where the next begins, the last at the end of
// the data. "A" and "Bc" in UTF-16 have count 2 and offsets 12 and 14 in 18 bytes, so they are
// read from 12 to 14 and from 14 to 18. A null codec means UTF-16; nullopt means that the layout
// is damaged.
std::optional<QStringList> MultiValueStrings(const QByteArray& data, QTextCodec* codec)
{
    QStringList list;
    // No bytes at all is a list without values, not damage.
    if (data.isEmpty())
        return list;
    const auto number = [&data](int at) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(static_cast<uint8_t>(data[at + i])) << (8 * i);
        // Returned as 64 bits so that a large unsigned offset stays positive and fails the range
        // checks below instead of turning negative.
        return static_cast<qint64>(value);
    };
    if (data.size() < 4)
        return std::nullopt;
    const qint64 count = number(0);
    // Makes sure that the whole offset table lies inside the data before any offset is read.
    // Dividing the size, and not multiplying the count, keeps a huge count from overflowing: 18
    // bytes have room for at most (18 - 4) / 4 = 3 offsets.
    if (count > (data.size() - 4) / 4)
        return std::nullopt;
    const qint64 table = 4 + 4 * count;
    for (int i = 0; i < count; ++i) {
        const qint64 begin = number(4 + 4 * i);
        const qint64 end = i + 1 < count ? number(4 + 4 * (i + 1)) : data.size();
        // Rejects strings that would overlap the offset table, run backwards or pass the end of
        // the data. Equal offsets are allowed and give an empty string.
        if (begin < table || end < begin || end > data.size())
            return std::nullopt;
        const QByteArray bytes = data.mid(static_cast<int>(begin), static_cast<int>(end - begin));
        QString text;
        if (codec != nullptr) {
            text = codec->toUnicode(bytes);
        } else {
            // Two bytes make one UTF-16 unit, and an odd byte at the end is dropped. Surrogate
            // pairs need no special care, as QString stores the same units.
            text.resize(bytes.size() / 2);
            for (int k = 0; k < text.size(); ++k)
                text[k] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * k));
        }
        // A terminating NUL may be counted in the string's range, so only what stands before it is
        // kept.
        list << text.section(QChar(0), 0, 0);
    }
    return list;
}

std::unique_ptr<MapiProps> ItemProps(std::shared_ptr<const PffFile> file, libpff_item_t* item, int set)
{
    return std::make_unique<PffProps>(std::move(file), item, set);
}

std::unique_ptr<MapiMessage> Message(std::shared_ptr<const PffFile> file, ItemPtr item)
{
    return std::make_unique<PffMessage>(std::move(file), std::move(item));
}

QString FolderName(const PffFile& file, libpff_item_t* folder)
{
    libpff_error_t* error = nullptr;
    size_t size = 0;
    const int found = libpff_folder_get_utf8_name_size(folder, &size, &error);
    if (found == -1)
        file.Fail(error, "reading the name of a folder");
    // A folder without a name gives an empty string; only a failed read throws.
    if (found == 0 || size == 0)
        return {};
    std::vector<uint8_t> name(size);
    if (libpff_folder_get_utf8_name(folder, name.data(), size, &error) != 1)
        file.Fail(error, "reading the name of a folder");
    return Utf8(name);
}

int SubFolderCount(const PffFile& file, libpff_item_t* folder)
{
    libpff_error_t* error = nullptr;
    int count = 0;
    if (libpff_folder_get_number_of_sub_folders(folder, &count, &error) != 1)
        file.Fail(error, "listing the subfolders of a folder");
    return count;
}

// The caller owns the subfolder returned. An index that libpff refuses, such as one not below
// SubFolderCount(), throws; SubMessage() and MessageCount() go together in the same way.
ItemPtr SubFolder(const PffFile& file, libpff_item_t* folder, int index)
{
    libpff_error_t* error = nullptr;
    libpff_item_t* sub = nullptr;
    if (libpff_folder_get_sub_folder(folder, index, &sub, &error) != 1)
        file.Fail(error, "reading a subfolder");
    return ItemPtr(sub);
}

int MessageCount(const PffFile& file, libpff_item_t* folder)
{
    libpff_error_t* error = nullptr;
    int count = 0;
    if (libpff_folder_get_number_of_sub_messages(folder, &count, &error) != 1)
        file.Fail(error, "counting the items of a folder");
    return count;
}

ItemPtr SubMessage(const PffFile& file, libpff_item_t* folder, int index)
{
    libpff_error_t* error = nullptr;
    libpff_item_t* message = nullptr;
    if (libpff_folder_get_sub_message(folder, index, &message, &error) != 1)
        file.Fail(error, "reading an item of a folder");
    return ItemPtr(message);
}

}  // namespace tw::pst

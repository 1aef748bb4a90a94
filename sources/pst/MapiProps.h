#pragma once

// What the PST source reads of a message, in MAPI's own terms: properties by tag or by name,
// the recipients, the attachments and the RTF body. libpff provides it for real files; the
// mapping onto the object model's properties (PstItem) is written against this alone.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tw::pst {

// A named-property set, as its 16 bytes are stored (the first three fields little-endian).
using PropSet = std::array<uint8_t, 16>;

// The sets of Outlook's own named properties: {DATA1-0000-0000-C000-000000000046}.
constexpr PropSet OutlookSet(uint32_t data1)
{
    return {static_cast<uint8_t>(data1), static_cast<uint8_t>(data1 >> 8), static_cast<uint8_t>(data1 >> 16),
            static_cast<uint8_t>(data1 >> 24), 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
}

inline constexpr PropSet kAppointmentSet = OutlookSet(0x00062002);
inline constexpr PropSet kTaskSet = OutlookSet(0x00062003);
inline constexpr PropSet kAddressSet = OutlookSet(0x00062004);
inline constexpr PropSet kCommonSet = OutlookSet(0x00062008);
inline constexpr PropSet kLogSet = OutlookSet(0x0006200A);
inline constexpr PropSet kPublicStrings = OutlookSet(0x00020329);

// A property: a MAPI tag's identifier (below 0x8000), or a named property of a set, by number
// or by name.
struct PropKey {
    uint32_t id = 0;
    const PropSet* set = nullptr;
    const char* name = nullptr;

    bool Named() const { return set != nullptr; }
};

constexpr PropKey Tag(uint32_t id) { return {id, nullptr, nullptr}; }
constexpr PropKey Named(const PropSet& set, uint32_t number) { return {number, &set, nullptr}; }
constexpr PropKey NamedString(const PropSet& set, const char* name) { return {0, &set, name}; }

// Property values by their type; none when the message lacks the property or holds it with
// another type. Failures of the file throw outlook::Error.
class MapiProps {
public:
    virtual ~MapiProps() = default;
    virtual std::optional<QString> String(const PropKey& key) = 0;       // PT_STRING8, PT_UNICODE
    virtual std::optional<QStringList> Strings(const PropKey& key) = 0;  // PT_MV_STRING8, PT_MV_UNICODE
    virtual std::optional<uint64_t> FileTime(const PropKey& key) = 0;    // PT_SYSTIME
    virtual std::optional<int64_t> Integer(const PropKey& key) = 0;      // PT_SHORT, PT_LONG, PT_I8, PT_BOOLEAN
    virtual std::optional<double> Real(const PropKey& key) = 0;          // PT_DOUBLE, PT_FLOAT
    virtual std::optional<QByteArray> Binary(const PropKey& key) = 0;    // PT_BINARY, and the bytes of a string
};

// One row of the recipient table.
struct Recipient {
    QString name;  // PR_DISPLAY_NAME
    int type = 0;  // PR_RECIPIENT_TYPE: 1 To, 2 CC, 3 BCC
};

class MapiMessage;

class MapiAttachment {
public:
    enum class Kind { Data, Message, Reference };

    virtual ~MapiAttachment() = default;
    virtual MapiProps& Props() = 0;
    virtual Kind AttachKind() = 0;
    // Copies a data attachment's content into `target`, in pieces.
    virtual void CopyData(QIODevice& target) = 0;
    // The size of a data attachment's content. Throws when the file holds less of it than the
    // attachment's own size (PR_ATTACH_SIZE) says: the file is damaged there.
    virtual qint64 DataSize() = 0;
    // The attached message of a Message attachment.
    virtual std::unique_ptr<MapiMessage> AttachedMessage() = 0;
};

class MapiMessage {
public:
    virtual ~MapiMessage() = default;
    virtual MapiProps& Props() = 0;
    // The body kept as compressed RTF, uncompressed; none without one.
    virtual std::optional<QByteArray> RtfBody() = 0;
    virtual std::vector<Recipient> Recipients() = 0;
    virtual int AttachmentCount() = 0;
    virtual std::unique_ptr<MapiAttachment> Attachment(int index) = 0;  // 0-based
};

}  // namespace tw::pst

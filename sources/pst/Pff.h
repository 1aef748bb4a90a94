#pragma once

// libpff behind a narrow, owning interface: the open file, items that free themselves, and
// every failure of the library turned into an outlook::Error that names the file.

#include "outlook/Outlook.h"
#include "sources/pst/MapiProps.h"

#include <libpff.h>

#include <QString>
#include <QStringList>
#include <QTextCodec>
#include <optional>
#include <cstdint>
#include <memory>

namespace tw::pst {

struct ItemFree {
    void operator()(libpff_item_t* item) const;
};
using ItemPtr = std::unique_ptr<libpff_item_t, ItemFree>;

// One open PST or OST file. Everything read from it holds a shared reference, so the file stays
// open while any folder or item of it is in use.
class PffFile {
public:
    // Throws an Error naming the path when the file cannot be opened as an Outlook data file.
    explicit PffFile(const QString& path);
    ~PffFile();
    PffFile(const PffFile&) = delete;
    PffFile& operator=(const PffFile&) = delete;

    const QString& Path() const { return path_; }
    libpff_file_t* Handle() const { return file_; }
    // The file's stamp (FileCacheStamp) as it was opened: empty when it changed while it was
    // being opened, or lately.
    const QByteArray& Stamp() const { return stamp_; }

    // Throws the Error for a failed call: what libpff says, with the path. Frees `error`.
    [[noreturn]] void Fail(libpff_error_t*& error, const char* doing) const;

    ItemPtr MessageStore() const;              // none when the file has no message store
    ItemPtr RootFolder() const;
    ItemPtr ItemById(uint32_t identifier) const;  // none when there is no such item

private:
    QString path_;
    libpff_file_t* file_ = nullptr;
    QByteArray stamp_;
};

// The identifier (node id) of an item.
uint32_t ItemIdentifier(const PffFile& file, libpff_item_t* item);

// The strings of a multi-value string property's raw value: a count, an offset per string from
// the value's start, then the strings (UTF-16LE without `codec`, else 8-bit text in it); a
// string ends at its first NUL. None when the count or an offset points outside the value.
std::optional<QStringList> MultiValueStrings(const QByteArray& data, QTextCodec* codec);

// The properties of one record set of an item (the first: the item's own properties).
std::unique_ptr<MapiProps> ItemProps(std::shared_ptr<const PffFile> file, libpff_item_t* item, int set = 0);

// A message of the file, with its recipients, attachments and RTF body.
std::unique_ptr<MapiMessage> Message(std::shared_ptr<const PffFile> file, ItemPtr item);

// Folders.
QString FolderName(const PffFile& file, libpff_item_t* folder);
int SubFolderCount(const PffFile& file, libpff_item_t* folder);
ItemPtr SubFolder(const PffFile& file, libpff_item_t* folder, int index);  // 0-based
int MessageCount(const PffFile& file, libpff_item_t* folder);
ItemPtr SubMessage(const PffFile& file, libpff_item_t* folder, int index);  // 0-based

}  // namespace tw::pst

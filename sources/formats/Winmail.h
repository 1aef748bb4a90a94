#pragma once

// The files packed in a winmail.dat part, read by the winmail module (winmail/WinmailFiles.h).

#include "sources/formats/winmail/WinmailFiles.h"

#include <optional>

namespace tw::pimdir {

// The files packed in `data`; an empty list when it is no winmail.dat that can be read, and
// nothing when the module cannot be loaded (`why` then tells why).
std::optional<std::vector<PackedFile>> FilesInWinmail(const QByteArray& data, QString* why);

}  // namespace tw::pimdir

#pragma once

// Links that are nothing but names, as the file-based sources find an item's linked contacts.

#include "outlook/Outlook.h"

#include <QStringList>
#include <memory>

namespace tw::outlook {

// The names as a link collection, in their order; Item throws an Error outside 1..Count.
std::unique_ptr<Links> MakeNameLinks(QStringList names);

}  // namespace tw::outlook

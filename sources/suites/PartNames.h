#pragma once

// Folder names of a composed store as a program's user knows them.

#include "sources/pimdir/StoreLayout.h"

#include <QString>
#include <functional>
#include <vector>

namespace tw::suites {

// A name that parts of different kinds share (the built-in address book, calendar and task list
// all "Personal") gets the kind's heading after it, "Personal (Tasks)", as the program's own
// side bar tells them apart; a name of one kind only, or a kind of no heading, is left as it is.
void TellSharedNamesApart(std::vector<pimdir::StorePart>& parts, const std::function<QString(ItemKind)>& heading);

}  // namespace tw::suites

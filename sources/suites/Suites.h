#pragma once

// The PIM programs whose data the program finds in their own places: Thunderbird, Evolution,
// KDE's Kontact and Claws Mail. Each recognises the directory where it keeps its data and puts
// what it finds there together as stores named as the program names them.

#include "sources/pimdir/StoreLayout.h"

#include <QString>
#include <vector>

namespace tw::suites {

// The stores a program keeps at `path`; empty when no program's data is kept there, so that the
// path is read as a plain directory. Throws outlook::Error when the program's files are there
// but cannot be read.
std::vector<pimdir::StoreLayout> SuiteStoresAt(const QString& path);

// Each program's own recognition, as SuiteStoresAt tries them in turn.
std::vector<pimdir::StoreLayout> ThunderbirdStoresAt(const QString& path);
std::vector<pimdir::StoreLayout> EvolutionStoresAt(const QString& path);
std::vector<pimdir::StoreLayout> KdeStoresAt(const QString& path);
std::vector<pimdir::StoreLayout> ClawsStoresAt(const QString& path);

}  // namespace tw::suites

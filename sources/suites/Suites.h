#pragma once

// The PIM programs whose data the program finds in their own places: Thunderbird, Evolution,
// KDE's Kontact and Claws Mail. Each recognises the directory where it keeps its data and puts
// what it finds there together as stores named as the program names them.

#include "sources/pimdir/StoreLayout.h"

#include <QString>
#include <optional>
#include <vector>

namespace tw::suites {

// The stores a program keeps at `path`: nothing when the path is no program's place, so that it
// is read as a plain directory; an empty list when it is a program's place that holds no data
// (nothing in it is then shown). Throws outlook::Error when the program's files are there but
// cannot be read; where only some of its stores cannot be (a profile's settings), those are in
// the list with why (StoreLayout::unreadable).
using SuiteStores = std::optional<std::vector<pimdir::StoreLayout>>;
SuiteStores SuiteStoresAt(const QString& path);

// The program's one store, or none when it found nothing to show.
SuiteStores OneStore(pimdir::StoreLayout layout);

// Each program's own recognition, as SuiteStoresAt tries them in turn.
SuiteStores ThunderbirdStoresAt(const QString& path);
SuiteStores EvolutionStoresAt(const QString& path);
SuiteStores KdeStoresAt(const QString& path);
SuiteStores ClawsStoresAt(const QString& path);

}  // namespace tw::suites

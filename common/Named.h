#pragma once

#include <QLatin1String>

namespace tw {

// Gives a new control its name, the one tests and the program find it by, and hands it back.
template <typename W>
W* Named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}  // namespace tw

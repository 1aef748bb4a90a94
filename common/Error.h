#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace tw {

// A failure that carries the text the program shows for it. The data source's errors, the
// export file's write and read errors and the tree's errors all are one, so a caller that shows
// "any failure" needs no list of kinds.
class DescribedError : public std::runtime_error {
public:
    explicit DescribedError(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description)
    {
    }
    const QString& Description() const { return description_; }

private:
    QString description_;
};

// The text to show for any failure: the description it carries, else what the library says.
inline QString ErrorDescription(const std::exception& error)
{
    if (const auto* described = dynamic_cast<const DescribedError*>(&error))
        return described->Description();
    return QString::fromLocal8Bit(error.what());
}

}  // namespace tw

/*
 * Wraps a list of names as a Links collection whose Item makes a new Link on each call, holding
 * its own copy of the name.
 */
#include "sources/shared/NameLinks.h"

namespace tw::outlook {

namespace {

class NameLink final : public Link {
public:
    explicit NameLink(QString name) : name_(std::move(name)) {}
    QString Name() override { return name_; }

private:
    QString name_;
};

class NameLinks final : public Links {
public:
    explicit NameLinks(QStringList names) : names_(std::move(names)) {}
    int32_t Count() override { return static_cast<int32_t>(names_.size()); }
    std::unique_ptr<Link> Item(int32_t index) override
    {
        // The index counts from 1: with three names, 3 reads names_.at(2), while 0 and 4 throw.
        if (index < 1 || index > names_.size())
            throw Error(QStringLiteral("The item has no link %1.").arg(index));
        return std::make_unique<NameLink>(names_.at(index - 1));
    }

private:
    QStringList names_;
};

}  // namespace

std::unique_ptr<Links> MakeNameLinks(QStringList names)
{
    return std::make_unique<NameLinks>(std::move(names));
}

}  // namespace tw::outlook

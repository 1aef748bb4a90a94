#pragma once

// A store in a temporary folder: tests write files into it and read them back through the
// source's public entry point, as the program does.

#include "sources/pimdir/PimDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace tw::pimdir::test {

class StoreFixture {
public:
    QString Root() const { return dir_.path(); }
    QString PathOf(const QString& relative) const { return dir_.filePath(relative); }

    void Write(const QString& relative, const QByteArray& data) const
    {
        const QString path = PathOf(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
        QCOMPARE(file.write(data), data.size());
    }

    void MakeMaildir(const QString& relative) const
    {
        for (const char* sub : {"/cur", "/new", "/tmp"})
            QDir().mkpath(PathOf(relative + QLatin1String(sub)));
    }

    std::shared_ptr<outlook::Application> Open() const { return OpenPimDirStores({Root()}); }

    // The folder at "A\B" below the store; throws when there is none (the test then fails).
    std::unique_ptr<outlook::Folder> Folder(const QString& path) const
    {
        auto stores = Open()->SessionFolders();
        std::unique_ptr<outlook::Folder> folder = stores->Item(1);
        for (const QString& name : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            auto children = folder->GetFolders();
            folder = children->Item(name);
            if (!folder)
                throw outlook::Error(QStringLiteral("no folder ") + path);
        }
        return folder;
    }

    std::unique_ptr<outlook::Item> ItemAt(const QString& folderPath, int32_t index = 1) const
    {
        return Folder(folderPath)->GetItems()->Item(index);
    }

    // Writes one file into its own folder and reads it back as the folder's only item.
    std::unique_ptr<outlook::Item> ReadOne(const QString& fileName, const QByteArray& data) const
    {
        const QString folder = QStringLiteral("f%1").arg(++written_);
        Write(folder + QLatin1Char('/') + fileName, data);
        return ItemAt(folder);
    }

private:
    QTemporaryDir dir_;
    mutable int written_ = 0;
};

// "\\Store\\A kind=1 items=3" for every folder, depth first, in the source's order.
inline void DescribeFolders(outlook::Folders& folders, const QString& path, QStringList& out)
{
    for (int32_t i = 1; i <= folders.Count(); ++i) {
        auto folder = folders.Item(i);
        const QString here = path + QLatin1Char('\\') + folder->Name();
        out << QStringLiteral("%1 kind=%2 items=%3").arg(here).arg(static_cast<int>(folder->DefaultItemType())).arg(folder->GetItems()->Count());
        DescribeFolders(*folder->GetFolders(), here, out);
    }
}

inline QDateTime Local(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

}  // namespace tw::pimdir::test

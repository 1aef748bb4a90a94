#include "sources/suites/Suites.h"

#include "outlook/Outlook.h"
#include "sources/formats/FileItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace tw::suites {

namespace {

constexpr qint64 kMaxFolderListBytes = 16 << 20;  // thousands of folders take a few MiB

// The mailboxes of folderlist.xml that are kept on disk: MH directories, and the mbox files of
// the mbox plugin. IMAP and news folders are on their servers.
struct Mailbox {
    QString name;
    QString path;
};

bool IsOnDisk(QStringView type)
{
    return type == QLatin1String("mh") || type == QLatin1String("mbox");
}

[[noreturn]] void Unreadable(const QString& file, const QString& why)
{
    throw outlook::Error(QStringLiteral("Claws Mail's folder list %1 cannot be read: %2").arg(file, why));
}

// The top-level <folder> elements of the list, in its order. A document type declaration is
// refused: the list never has one, and no entity of one is expanded.
std::vector<Mailbox> ReadMailboxes(const QString& file)
{
    QFile in;
    QString why;
    if (!pimdir::OpenRegular(in, file, why))
        Unreadable(file, why);
    if (in.size() > kMaxFolderListBytes)
        Unreadable(file, QStringLiteral("it is larger than Claws Mail writes one"));
    QXmlStreamReader xml(in.read(kMaxFolderListBytes));
    std::vector<Mailbox> mailboxes;
    bool inList = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            Unreadable(file, QStringLiteral("it declares a document type"));
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (!inList) {
            if (xml.name() != QLatin1String("folderlist"))
                Unreadable(file, QStringLiteral("it holds no folder list"));
            inList = true;
            continue;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("folder") && IsOnDisk(attributes.value(QLatin1String("type"))))
            mailboxes.push_back({attributes.value(QLatin1String("name")).toString(), attributes.value(QLatin1String("path")).toString()});
        xml.skipCurrentElement();  // its folder items are the mailbox's directories
    }
    if (xml.hasError())
        Unreadable(file, xml.errorString());
    if (!inList)
        Unreadable(file, QStringLiteral("it holds no folder list"));
    return mailboxes;
}

}  // namespace

SuiteStores ClawsStoresAt(const QString& path)
{
    const QDir config(path);
    if (config.dirName() != QLatin1String(".claws-mail") || !config.exists())
        return std::nullopt;
    const QString list = config.filePath(QStringLiteral("folderlist.xml"));
    // A link that leads nowhere is a list that cannot be read, not one that is not there.
    if (!QFileInfo::exists(list) && !QFileInfo(list).isSymLink())
        return std::vector<pimdir::StoreLayout>();
    // A relative path is below the home, where Claws Mail runs.
    const QDir home(QFileInfo(config.absolutePath()).dir());
    pimdir::StoreLayout layout;
    layout.name = QStringLiteral("Claws Mail");
    for (const Mailbox& mailbox : ReadMailboxes(list)) {
        if (mailbox.path.isEmpty())
            continue;
        const QString where = QDir::cleanPath(home.absoluteFilePath(mailbox.path));
        if (!QFileInfo::exists(where))
            continue;
        layout.parts.push_back({mailbox.name.isEmpty() ? QFileInfo(where).fileName() : mailbox.name, where, nullptr, ItemKind::Mail});
        layout.covers << where;
    }
    return OneStore(std::move(layout));
}

}  // namespace tw::suites

#pragma once

// One run of the export over a tree and a memory source: the writers record each item's subject,
// the progress and status calls are kept, and the file is read back.

#include "export/ExportFile.h"
#include "export/ExportRun.h"
#include "export/RecordWriters.h"
#include "format/Encodings.h"
#include "format/ExportReader.h"
#include "format/FileFormat.h"
#include "outlook/modOutlook.h"
#include "support/MemorySource.h"
#include "support/RecordingStatus.h"
#include "tests/export/ExportFixture.h"
#include "tree/FolderTree.h"

#include <QtTest>
#include <functional>

namespace tw::test {

using memory::MemoryFolder;
using outlook::Prop;


// Writes a record of the folder's kind whose first field is the item's subject and whose other
// fields are empty, so that the reader can tell the items apart.
class FakeWriters final : public RecordWriters {
public:
    FakeWriters(twf::FileWriter& file, Ui& ui) : file_(file), ui_(ui) {}

    bool WriteItem(ItemKind kind, outlook::Item* item) override
    {
        ++calls;
        if (onWrite)
            onWrite();
        if (calls == failAt) {
            failure = QStringLiteral("Error in mail item: The disk is full.");
            ui_.MsgBox(failure);
            return false;
        }
        const twf::FieldTable* table = twf::FieldTableOf(kind);
        if (!table || !item)
            return false;
        QIODevice& out = file_.Device();
        WriteByte(out, twf::KindCode(table->kind));
        WriteByte(out, static_cast<uint8_t>(table->labels.size()));
        LongText(out, item->Text(Prop::Subject));
        for (int i = 1; i < table->labels.size(); ++i)
            LongText(out, QString());
        return true;
    }

    QString Failure() const override { return failure; }

    int calls = 0;
    int failAt = 0;  // the call that fails; 0 for none
    QString failure;
    std::function<void()> onWrite;

private:
    twf::FileWriter& file_;
    Ui& ui_;
};

// Every progress call, as "Evaluating Inbox" or "Inbox 3/10".
class RecordingProgress final : public ExportProgress {
public:
    void Evaluating(const QString& folder) override { calls << QStringLiteral("Evaluating ") + folder; }
    void Exporting(const QString& folder, int64_t done, int64_t total) override
    {
        calls << QStringLiteral("%1 %2/%3").arg(folder).arg(done).arg(total);
    }

    QStringList calls;
};

// Must stay the date of ExportFixture's clock, since Run gets its day from options.Today and not
// from that clock.
inline const QDate kToday(2024, 3, 5);  // the fixture's clock

inline QDateTime At(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0));
}

// One store "Personal" in the tree and in the data source; folders are added below it.
struct RunFixture {
    RunFixture(ExportFile::DeviceFactory factory = {})
        : fx(std::move(factory)), writers(fx.file.Writer(), fx.ui)
    {
        app = std::make_shared<memory::MemoryApplication>();
        store = &app->AddStore("Personal");
        fx.state.OutlookApp = app;
        tree.Add({}, QStringLiteral("\\Personal"), QStringLiteral("Personal"), std::nullopt);
        options.Today = kToday;
    }

    MemoryFolder& Folder(memory::TextArg nameArg, ItemKind type, bool checked = true,
                         const QString& parent = QStringLiteral("\\Personal"))
    {
        const QString& name = nameArg.value;
        MemoryFolder& parentFolder = parent == QLatin1String("\\Personal")
                                         ? *store
                                         : store->Folder(parent.section(u'\\', 2, 2));
        MemoryFolder& folder = parentFolder.AddFolder(name, type);
        TreeNode& node = tree.Add(parent, parent + u'\\' + name, name, type);
        tree.SetChecked(node, checked);
        return folder;
    }

    void Filter(const QString& periods, const QString& unit)
    {
        options.CheckDate = true;
        options.Periods = periods;
        options.PeriodType = unit;
    }

    bool Run()
    {
        ExportContext ctx{tree, fx.state, status, fx.ui, fx.file, writers, options};
        ctx.progress = &progress;
        ctx.cache = cache;
        const bool done = ExportCheckedFolders(ctx);
        summary = ctx.summary;
        return done;
    }

    // A file that can't be opened reaches the reader as empty bytes.
    twf::FileData Read() const { return twf::ReadExportFile(fx.Contents()); }

    QStringList Actions() const
    {
        QStringList actions;
        for (const auto& call : status.calls)
            if (!call.action.isEmpty())
                actions << call.action;
        return actions;
    }

    QStringList BoldKeys() const
    {
        QStringList keys;
        // Nodes are numbered from 1, so Count() itself is a valid index.
        for (int i = 1; i <= tree.Count(); ++i)
            if (tree.Node(i).Bold())
                keys << tree.Node(i).Key();
        return keys;
    }

    ExportFixture fx;
    std::shared_ptr<memory::MemoryApplication> app;
    MemoryFolder* store = nullptr;
    FolderTree tree;
    RecordingStatus status;
    FakeWriters writers;
    ExportOptions options;
    ItemCacheSetup cache;  // off unless a test turns it on
    RecordingProgress progress;
    ExportSummary summary;
};

inline QStringList L(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

inline QStringList Subjects(const twf::EntryData& entry)
{
    QStringList subjects;
    // value(0) gives an empty text for a record without fields, so the list keeps one entry per
    // record.
    for (const twf::RecordData& record : entry.records)
        subjects << record.fields.value(0);
    return subjects;
}

inline QStringList Keys(const twf::FileData& file)
{
    QStringList keys;
    for (const twf::EntryData& entry : file.entries)
        keys << entry.key;
    return keys;
}

inline void AddMails(MemoryFolder& folder, int count, const QString& prefix = QStringLiteral("m"))
{
    // A count of 3 gives m1, m2 and m3, all received four days before kToday.
    for (int i = 1; i <= count; ++i)
        folder.AddItem("MailItem").Set(Prop::Subject, prefix + QString::number(i)).Set(Prop::ReceivedTime, At(2024, 3, 1));
}

inline void WriteOldFile(const QString& path)
{
    QFile old(path);
    // On failure QVERIFY returns from this function only; the calling test goes on.
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the previous export");
}

}  // namespace tw::test

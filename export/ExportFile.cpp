#include "export/ExportFile.h"

#include "format/Encodings.h"
#include "format/FileFormat.h"
#include "format/WholeFile.h"
#include "settings/Keys.h"

#include <QBuffer>
#include <QLocale>
#include <limits>

namespace tw {

namespace {

std::unique_ptr<QIODevice> MakeWholeFile(const QString& path)
{
    return std::make_unique<WholeFile>(path);
}

// Offsets in the file are 32-bit numbers; beyond that they could only be written wrapped.
int32_t FileOffset(qint64 offset)
{
    if (offset > std::numeric_limits<int32_t>::max())
        throw WriteError(QStringLiteral("The export file has grown beyond the 2 GB its offsets can address."));
    return static_cast<int32_t>(offset);
}

QByteArray EntryBytes(const QString& key, int kind, int32_t count)
{
    QBuffer entry;
    entry.open(QIODevice::WriteOnly);
    ShortText(entry, key);
    WriteByte(entry, static_cast<uint8_t>(kind));
    WriteInt32(entry, count);
    WriteInt32(entry, 0);  // block offset, patched when the folder's block begins
    return entry.data();
}

}  // namespace

ExportFile::ExportFile(ProgramState& state, SettingsStore& settings, Ui& ui, const Clock& clock,
                       DeviceFactory factory)
    : state_(state), settings_(settings), ui_(ui), clock_(clock),
      factory_(factory ? std::move(factory) : DeviceFactory(MakeWholeFile))
{
}

ExportFile::~ExportFile()
{
    DeleteExportFile();
}

QString ExportFile::GetExportPath()
{
    const QString profile = state_.CurrentProfile;
    const QString section = keys::ProfileSection(profile);
    QString folder = settings_.ReadSetting(section, keys::SyncPath, keys::DefaultSyncPath(state_.ProgramDir));
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
        settings_.WriteSetting(section, keys::SyncPath, folder);
    }
    const QString name = settings_.ReadSetting(section, keys::OutputName, keys::DefaultOutputName(profile));
    return folder + name + QStringLiteral(".twf");
}

bool ExportFile::OpenExportFile()
{
    DeleteExportFile();
    entryPositions_.clear();
    foldedPositions_.clear();
    folderCountOffset_ = -1;

    std::unique_ptr<QIODevice> device = factory_(GetExportPath());
    if (!device->open(QIODevice::WriteOnly)) {
        ShowFailure(device->errorString());
        Discard(device);
        return false;
    }
    file_ = std::move(device);
    if (!WriteFileHeader() || !WriteFieldTables()) {
        Discard(file_);
        return false;
    }
    return true;
}

bool ExportFile::WriteFileHeader()
{
    return Guarded([this](QIODevice& file) {
        FixedText(file, twf::kMagic, twf::kMagicWidth);
        FixedText(file, twf::kTitle, twf::kTitleWidth);
        FixedText(file, QLocale::c().toString(clock_.Now().date(), QStringLiteral("yyyyMMdd")), twf::kDateWidth);
        FixedText(file, QString(), twf::kReservedWidth);
    });
}

bool ExportFile::WriteFieldTables()
{
    return Guarded([](QIODevice& file) {
        WriteByte(file, static_cast<uint8_t>(twf::FieldTables().size()));
        for (const twf::FieldTable& table : twf::FieldTables()) {
            WriteByte(file, table.kind);
            WriteByte(file, static_cast<uint8_t>(table.labels.size()));
            for (const QString& label : table.labels)
                ShortText(file, label);
            WriteByte(file, static_cast<uint8_t>(table.headCount));
        }
    });
}

bool ExportFile::WriteFolderCountPlaceholder()
{
    return Guarded([this](QIODevice& file) {
        folderCountOffset_ = file.pos();
        WriteInt32(file, 0);
    });
}

bool ExportFile::WriteFolderEntry(const QString& key, int kind, int32_t count)
{
    QByteArray entry;
    qint64 start = 0;
    const bool ready = Guarded([&](QIODevice& file) {
        entry = EntryBytes(key, kind, count);
        start = file.pos();
        FileOffset(start + entry.size());
    });
    if (!ready)
        return false;

    for (int attempt = 1; attempt <= kMaxEntryAttempts; ++attempt) {
        const bool written = Guarded([&](QIODevice& file) {
            SeekTo(file, start);  // a failed attempt may have left part of the entry
            WriteBytes(file, entry);
        });
        if (written) {
            SetEntryPosition(key, static_cast<int32_t>(start + entry.size() - 4));
            return true;
        }
    }
    return false;
}

bool ExportFile::PatchFolderCount(int32_t entries)
{
    return Guarded([&](QIODevice& file) {
        if (folderCountOffset_ < 0)
            throw WriteError(QStringLiteral("The export file has no folder count to complete."));
        const qint64 end = file.pos();
        SeekTo(file, folderCountOffset_);
        WriteInt32(file, entries);
        SeekTo(file, end);
    });
}

bool ExportFile::PatchBlockOffset(const QString& key)
{
    return Guarded([&](QIODevice& file) {
        const int32_t field = GetEntryPosition(key);
        if (field == 0)
            throw WriteError(QStringLiteral("The export file has no entry for the folder %1.").arg(key));
        const qint64 end = file.pos();
        const int32_t blockOffset = FileOffset(end);
        SeekTo(file, field);
        WriteInt32(file, blockOffset);
        SeekTo(file, end);
    });
}

void ExportFile::SetEntryPosition(const QString& key, int32_t position)
{
    if (!entryPositions_.contains(key)) {
        // A second key of the same letters in another case makes the case-blind lookup
        // ambiguous; it then finds neither.
        const QString folded = key.toCaseFolded();
        foldedPositions_.insert(folded, foldedPositions_.contains(folded) ? QString() : key);
    }
    entryPositions_.insert(key, position);
}

int32_t ExportFile::GetEntryPosition(const QString& key) const
{
    const auto exact = entryPositions_.constFind(key);
    if (exact != entryPositions_.constEnd())
        return *exact;
    const QString match = foldedPositions_.value(key.toCaseFolded());
    return match.isEmpty() ? 0 : entryPositions_.value(match, 0);
}

QIODevice& ExportFile::ExportFileNo()
{
    if (!file_)
        throw WriteError(QStringLiteral("No export file is open."));
    return *file_;
}

bool ExportFile::CloseExportFile()
{
    if (!file_)
        return true;
    if (!state_.ExportActive) {
        Discard(file_);
        return true;
    }
    std::unique_ptr<QIODevice> file = std::move(file_);
    if (auto* replacing = qobject_cast<WholeFile*>(file.get())) {
        if (!replacing->commit()) {
            ShowFailure(replacing->errorString());
            return false;
        }
        return true;
    }
    file->close();
    return true;
}

void ExportFile::DeleteExportFile()
{
    Discard(file_);
}

bool ExportFile::Guarded(const std::function<void(QIODevice&)>& step)
{
    try {
        step(ExportFileNo());
        return true;
    } catch (const WriteError& error) {
        ShowFailure(error.Description());
        return false;
    }
}

void ExportFile::ShowFailure(const QString& description)
{
    ui_.MsgBox(description, MsgButtons::OK);
}

void ExportFile::Discard(std::unique_ptr<QIODevice>& device)
{
    if (!device)
        return;
    // An uncommitted file is discarded whole; nothing reaches the path.
    if (auto* replacing = qobject_cast<WholeFile*>(device.get()))
        replacing->cancelWriting();
    else
        device->close();
    device.reset();
}

}  // namespace tw

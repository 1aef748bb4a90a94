#include "export/ExportFile.h"

#include "settings/Keys.h"

namespace tw {

ExportFile::ExportFile(ProgramState& state, SettingsStore& settings, Ui& ui, const Clock& clock,
                       DeviceFactory factory)
    : state_(state), settings_(settings), ui_(ui), clock_(clock), writer_(std::move(factory))
{
}

QString ProfileExportFolder(SettingsStore& settings, const ProgramState& state)
{
    const QString programFolder = keys::DefaultSyncPath(state.ProgramDir);
    QString folder = settings.ReadSetting(keys::ProfileSection(state.CurrentProfile), keys::SyncPath, programFolder);
    // The default passed to the read covers a missing setting; this covers one stored as empty
    // text.
    if (folder.isEmpty())
        folder = programFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString ProfileExportName(SettingsStore& settings, const ProgramState& state)
{
    const QString profile = state.CurrentProfile;
    QString name = settings.ReadSetting(keys::ProfileSection(profile), keys::OutputName, keys::DefaultOutputName(profile));
    if (name.isEmpty())
        name = profile;
    // Done after the fallback, so a "/" in the profile's own name is replaced too.
    return name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

QString ExportFile::GetExportPath()
{
    const QString section = keys::ProfileSection(state_.CurrentProfile);
    const QString stored = settings_.ReadSetting(section, keys::SyncPath, QString());
    const QString folder = ProfileExportFolder(settings_, state_);
    // A stored "/out" is saved back as "/out/". A missing or empty setting is left alone, so the
    // default folder is not written into the profile.
    if (!stored.isEmpty() && stored != folder)
        settings_.WriteSetting(section, keys::SyncPath, folder);  // completed with its "/"
    return folder + ProfileExportName(settings_, state_) + QStringLiteral(".twf");
}

bool ExportFile::OpenExportFile()
{
    if (!Succeeded(writer_.Open(GetExportPath())))
        return false;
    if (!WriteFileHeader() || !WriteFieldTables()) {
        writer_.Discard();
        return false;
    }
    return true;
}

bool ExportFile::WriteFileHeader()
{
    return Succeeded(writer_.WriteHeader(clock_.Now().date()));
}

bool ExportFile::WriteFieldTables()
{
    return Succeeded(writer_.WriteFieldTables());
}

bool ExportFile::WriteFolderCountPlaceholder()
{
    return Succeeded(writer_.WriteFolderCountPlaceholder());
}

bool ExportFile::WriteFolderEntry(const QString& key, ItemKind kind, int32_t count)
{
    // Not retried: the attempts below repeat only the write of the entry prepared here.
    if (!Succeeded(writer_.BeginFolderEntry(key, kind, count)))
        return false;
    // Every failed attempt shows its own box, so a lasting failure shows three before the false.
    for (int attempt = 1; attempt <= kMaxEntryAttempts; ++attempt) {
        if (Succeeded(writer_.WriteFolderEntry()))
            return true;
    }
    return false;
}

bool ExportFile::PatchFolderCount(int32_t entries)
{
    return Succeeded(writer_.PatchFolderCount(entries));
}

bool ExportFile::PatchBlockOffset(const QString& key)
{
    return Succeeded(writer_.PatchBlockOffset(key));
}

bool ExportFile::CloseExportFile()
{
    return Succeeded(writer_.Commit());
}

void ExportFile::DeleteExportFile()
{
    writer_.Discard();
}

bool ExportFile::Succeeded(const twf::Failure& failure)
{
    if (!failure)
        return true;
    lastFailure_ = failure->Description();
    ui_.MsgBox(lastFailure_, MsgButtons::OK);
    return false;
}

}  // namespace tw

#include "Registry.h"

#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>

namespace tw {

namespace {

constexpr QLatin1String kFileName = Latin1("registry.json");

// The member's name as the file spells it, when one equals `name` without regard to case.
std::optional<QString> StoredName(const QJsonObject& object, const QString& name)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.key();
    return std::nullopt;
}

QString NameIn(const QJsonObject& object, const QString& name)
{
    return StoredName(object, name).value_or(name);
}

// Roots hold keys, keys hold values, values are texts: anything else is not our file.
bool IsValueStore(const QJsonObject& roots)
{
    for (const QJsonValue& keys : roots) {
        if (!keys.isObject())
            return false;
        for (const QJsonValue& values : keys.toObject()) {
            if (!values.isObject())
                return false;
            for (const QJsonValue& value : values.toObject())
                if (!value.isString())
                    return false;
        }
    }
    return true;
}

// The folder of the file, made private when this creates it.
bool MakeFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    if (!QDir().mkpath(QFileInfo(folder).path()))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

// The whole file; an empty store when there is no file yet. None, with the reason, when it
// cannot be read or is not a value store.
std::optional<QJsonObject> Load(const QString& path, QString& problem)
{
    problem.clear();
    QFile file(path);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return QJsonObject();
    // A pipe or a device would block the read or never end it.
    if (!QFileInfo(path).isFile()) {
        problem = path + QStringLiteral(" cannot be read: it is not a regular file");
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        problem = path + QStringLiteral(" cannot be read: ") + file.errorString();
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        problem = path + QStringLiteral(" is not a value store: ") + error.errorString()
                  + QStringLiteral(" at byte ") + QString::number(error.offset);
        return std::nullopt;
    }
    if (!document.isObject() || !IsValueStore(document.object())) {
        problem = path + QStringLiteral(" is not a value store: roots must hold keys, keys values, values texts");
        return std::nullopt;
    }
    return document.object();
}

// Replaces the file whole: a new private file written beside it takes its place.
bool Save(const QString& path, const QJsonObject& roots, QString& problem)
{
    const QString folder = QFileInfo(path).path();
    if (!MakeFolder(folder)) {
        problem = path + QStringLiteral(" cannot be written: its folder cannot be made");
        return false;
    }
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly)
                         && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                         && file.write(QJsonDocument(roots).toJson(QJsonDocument::Indented)) >= 0
                         && file.commit();
    if (!written)
        problem = path + QStringLiteral(" cannot be written: ") + file.errorString();
    return written;
}

// The key's values; an empty object when the root or the key is missing.
QJsonObject KeyIn(const QJsonObject& roots, const QString& root, const QString& keyPath)
{
    const QJsonObject keys = roots.value(NameIn(roots, root)).toObject();
    return keys.value(NameIn(keys, keyPath)).toObject();
}

}  // namespace

QString RegistryStore::DefaultPath()
{
    return PathBeside(SettingsStore::DefaultPath());
}

QString RegistryStore::PathBeside(const QString& settingsPath)
{
    return QFileInfo(settingsPath).dir().filePath(kFileName);
}

RegistryStore::RegistryStore(QString path) : path_(std::move(path)) {}

std::optional<QString> RegistryStore::ReadValue(const QString& root, const QString& keyPath,
                                                const QString& name) const
{
    const auto roots = Load(path_, problem_);
    if (!roots)
        return std::nullopt;
    const QJsonObject values = KeyIn(*roots, root, keyPath);
    const auto stored = StoredName(values, name);
    if (!stored)
        return std::nullopt;
    return values.value(*stored).toString();
}

bool RegistryStore::CreateKey(const QString& root, const QString& keyPath)
{
    auto roots = Load(path_, problem_);
    if (!roots)
        return false;
    const QString rootName = NameIn(*roots, root);
    QJsonObject keys = roots->value(rootName).toObject();
    if (StoredName(keys, keyPath))
        return true;
    keys.insert(keyPath, QJsonObject());
    roots->insert(rootName, keys);
    return Save(path_, *roots, problem_);
}

bool RegistryStore::SetValue(const QString& root, const QString& keyPath, const QString& name,
                             const QString& text)
{
    auto roots = Load(path_, problem_);
    if (!roots)
        return false;
    const QString rootName = NameIn(*roots, root);
    QJsonObject keys = roots->value(rootName).toObject();
    const QString keyName = NameIn(keys, keyPath);
    QJsonObject values = keys.value(keyName).toObject();
    values.insert(NameIn(values, name), text);
    keys.insert(keyName, values);
    roots->insert(rootName, keys);
    return Save(path_, *roots, problem_);
}

namespace Registry {

void CreateRegistryKey(RegistryStore& registry, const QString& root, const QString& keyPath)
{
    registry.CreateKey(root, keyPath);
}

bool SetRegistryValue(RegistryStore& registry, Ui& ui, const QString& root, const QString& keyPath,
                      const QString& name, const QString& text)
{
    if (registry.SetValue(root, keyPath, name, text))
        return true;
    ui.MsgBox(QStringLiteral("Cannot modify registry (no rights?)"), MsgButtons::OK, MsgIcon::Critical,
              AppTitle());
    return false;
}

}  // namespace Registry

}  // namespace tw

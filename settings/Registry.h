#pragma once

// The values the program leaves for other programs to read, named the way registry values are
// named: a root, a key path below it and a value name. Today there is one: the command line that
// `tidewell --on-connect` runs when the handheld is plugged in.
//
// They live in one JSON file in the configuration folder, beside settings.db:
//
//   { "ROOT": { "KEY\\PATH": { "VALUE NAME": "text", ... }, ... }, ... }
//
// Key paths and value names compare without regard to letter case, as registry names do, and
// keep the spelling of their first writing. The file is private (mode 0600) and replaced whole
// at every write, so a reader never sees half of one. A file that is not of this form is never
// overwritten: every write fails until it is mended or removed.

#include "common/Ui.h"

#include "common/Text.h"

#include <QLatin1String>
#include <QString>
#include <optional>

namespace tw {

class RegistryStore {
public:
    // registry.json in the folder of SettingsStore::DefaultPath().
    static QString DefaultPath();
    // registry.json in the folder of that settings file.
    static QString PathBeside(const QString& settingsPath);

    explicit RegistryStore(QString path = DefaultPath());

    QString Path() const { return path_; }

    // The value's text; none when the file, the key or the value is missing, or the file cannot
    // be read (Problem() then says why).
    std::optional<QString> ReadValue(const QString& root, const QString& keyPath, const QString& name) const;
    // Creates the key when it is missing. False when the file cannot be read or written.
    bool CreateKey(const QString& root, const QString& keyPath);
    // Sets the value, creating its key when it is missing. False when the file cannot be read or
    // written.
    bool SetValue(const QString& root, const QString& keyPath, const QString& name, const QString& text);

    // What is wrong with the file after a failed call: "<path> cannot be read: ...", "<path> is not
    // a value store ...", "<path> cannot be written: ..."; empty after a call that succeeded.
    QString Problem() const { return problem_; }

private:
    QString path_;
    mutable QString problem_;
};

// The registry module of the settings dialog.
namespace Registry {

inline constexpr QLatin1String HKEY_LOCAL_MACHINE = Latin1("HKEY_LOCAL_MACHINE");

// Opens the key, creating it when missing. Whether that worked is not looked at: a value set in
// it afterwards fails and says so.
void CreateRegistryKey(RegistryStore& registry, const QString& root, const QString& keyPath);

// Sets the value. When it cannot be written, shows "Cannot modify registry (no rights?)" with an
// error icon and the title "Tidewell", and returns false.
bool SetRegistryValue(RegistryStore& registry, Ui& ui, const QString& root, const QString& keyPath,
                      const QString& name, const QString& text);

}  // namespace Registry

// Where the command line for start on connection is kept, and the text that turns it off.
namespace autostart {

inline constexpr QLatin1String Root = Registry::HKEY_LOCAL_MACHINE;
inline constexpr QLatin1String KeyPath = Latin1("Software\\Microsoft\\Windows CE Services\\AutoStartOnConnect");
inline constexpr QLatin1String ValueName = Latin1("Tidewell");
inline constexpr QLatin1String Off = Latin1("-");

}  // namespace autostart

}  // namespace tw

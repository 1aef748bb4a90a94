#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <memory>

namespace tw {

// Everything the program remembers between runs: text values addressed by section and key,
// for the application "Quaymere". Section and key names compare without regard to letter case
// (all of Unicode) and keep the case of their first writing; within a section keys are listed in
// the order they were first written. Backed by one SQLite file per user.
class SettingsStore {
public:
    using Entry = QPair<QString, QString>;  // key as first written, value

    // $TIDEWELL_CONFIG_DIR/settings.db, else $XDG_CONFIG_HOME/Quaymere/settings.db, else
    // ~/.config/Quaymere/settings.db.
    static QString DefaultPath();

    // Opens the store, creating the file (mode 0600) and its folder when missing. A file that
    // cannot be used (damaged, unreadable, unwritable, another program's, or of a schema this
    // program does not know) is left exactly as it is: Problem() then says what is wrong, and
    // the store lives in memory for this run, starting empty, so that every read gives its
    // default and nothing written is kept.
    explicit SettingsStore(const QString& path = DefaultPath());
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    QString Path() const;
    // "The settings file <path> <what is wrong>." or empty when the file is in use.
    QString Problem() const;

    // The stored text, or the default when the section or key does not exist. Never fails.
    QString ReadSetting(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Creates the section and key as needed and replaces the value. False when the write failed.
    bool WriteSetting(const QString& section, const QString& key, const QString& value);
    // False when there was nothing to remove (or the write failed); callers ignore it.
    bool RemoveSetting(const QString& section, const QString& key);
    bool RemoveSection(const QString& section);
    // All entries of a section in first-written order; empty when the section is missing.
    QList<Entry> ListSection(const QString& section) const;

    // Makes every write inside its lifetime one transaction (a profile save of thousands of
    // folders). Nested batches join the outer one.
    class Batch {
    public:
        explicit Batch(SettingsStore& store);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        SettingsStore& store_;
    };

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tw

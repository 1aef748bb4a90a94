#include "app/CommandLine.h"
#include "app/QtUi.h"

#include <QTest>

using namespace tw;

namespace {

// An expected profile option: a name, or none.
QString None()
{
    return QStringLiteral("<none>");
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("close");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("exportNow");
        auto row = [](const char* name, const char* text, bool help, bool close, const QString& profile,
                      bool exportNow) {
            QTest::newRow(name) << QString::fromUtf8(text) << help << close << profile << exportNow;
        };
        const QString abc = QStringLiteral("abc");
        row("nothing", "", false, false, None(), false);
        row("help", "/?", true, false, None(), false);
        row("question mark beside options", "/export /? /close", true, false, None(), false);
        row("question mark in a name", "/profile=a?b /export /close", true, false, None(), false);
        row("bare question mark", "?", true, false, None(), false);
        row("profile", "/profile=abc", false, false, abc, false);
        row("profile in capitals", "/PROFILE=ABC", false, false, QStringLiteral("ABC"), false);
        row("one blank before =", "/profile =abc", false, false, abc, false);
        row("two blanks before =", "/profile  =abc", false, false, abc, false);
        row("three blanks before =", "/profile   =abc", false, false, None(), false);
        row("colon", "/profile:abc", false, false, None(), false);
        row("colon with a later =", "/profile:abc /x=1", false, false, None(), false);
        row("blank instead of =", "/profile abc", false, false, None(), false);
        row("profiles=", "/profiles=abc", false, false, abc, false);
        row("profilename=", "/profilename=abc", false, false, None(), false);
        row("name with blanks", "/profile=My Mail /export /close", false, true, QStringLiteral("My Mail"), true);
        row("blanks around the name", "/profile=   abc   /close", false, true, abc, false);
        row("name ends at the slash", "/profile=abc/export", false, false, abc, true);
        row("first profile counts", "/profile=a /profile=b", false, false, QStringLiteral("a"), false);
        row("leading slash stays", "/profile=/export", false, false, QStringLiteral("/export"), true);
        row("empty name", "/profile=", false, false, QString(), false);
        row("tab stays in the name", "/profile=a\tb", false, false, QStringLiteral("a\tb"), false);
        row("options anywhere", "/close /export /profile=abc", false, true, abc, true);
        row("no blanks needed", "/export/close/profile=abc", false, true, abc, true);
        row("exporting and closed", "/exporting /closed", false, true, None(), true);
        row("mixed case", "/ExPoRt /cLoSe", false, true, None(), true);
        row("close alone", "/close", false, true, None(), false);
        row("export alone", "/export", false, false, None(), true);
        row("without slash", "export close profile=abc", false, false, None(), false);
        // A character whose capital is longer must not shift the name.
        row("sharp s before the option", "/größe /profile=abc", false, false, abc, false);
        row("sharp s in the name", "/profile=Straße/close", false, true, QString::fromUtf8("Straße"), false);
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, help);
        QFETCH(bool, close);
        QFETCH(QString, profile);
        QFETCH(bool, exportNow);
        const Command command = ParseCommandLine(text);
        QCOMPARE(command.showHelp, help);
        QCOMPARE(command.close, close);
        QCOMPARE(command.profileName.value_or(None()), profile);
        QCOMPARE(command.exportNow, exportNow);
    }

    void commandLineText()
    {
        QCOMPARE(CommandLineText({QStringLiteral("/usr/bin/tidewell")}), QString());
        QCOMPARE(CommandLineText({QStringLiteral("tidewell"), QStringLiteral("/profile=My"),
                                  QStringLiteral("Mail"), QStringLiteral("/export")}),
                 QStringLiteral("/profile=My Mail /export"));
    }

    void nameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("suffix");  // given to a name typed without extension
        QTest::newRow("export file") << QStringLiteral("Tidewell (*.twf)|*.twf")
                                     << QStringList{QStringLiteral("Tidewell (*.twf)")} << QStringLiteral("twf");
        QTest::newRow("two pairs") << QStringLiteral("Text|*.txt;*.md|All (*.*)|*.*")
                                   << QStringList{QStringLiteral("Text (*.txt *.md)"), QStringLiteral("All (*.*)")}
                                   << QStringLiteral("txt");
        QTest::newRow("any extension") << QStringLiteral("All|*.*") << QStringList{QStringLiteral("All (*.*)")}
                                       << QString();
        QTest::newRow("qt form kept") << QStringLiteral("Images (*.png)")
                                      << QStringList{QStringLiteral("Images (*.png)")} << QString();
        QTest::newRow("empty") << QString() << QStringList() << QString();
    }
    void nameFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QFETCH(QString, suffix);
        QCOMPARE(QtNameFilters(filter), expected);
        QCOMPARE(FilterSuffix(filter), suffix);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

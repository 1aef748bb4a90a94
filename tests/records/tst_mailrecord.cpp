#include "records/Attachments.h"
#include "records/modExportBin.h"
#include "tests/format/FailingDevice.h"
#include "tests/records/RecordTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tw;
using namespace tw::test;
using outlook::Prop;

namespace {

// 39 characters, of which the last 15 are kMailId. The tests expect only that tail in the record
// and in the file names, so the two constants must change together.
const char kEntryId[] = "00000000AAAABBBBCCCCDDDD0123456789ABCDE";
const char kMailId[] = "0123456789ABCDE";

// An unopenable file yields the marker "<missing>" rather than empty bytes, so a comparison can
// tell a file that is absent from one that is empty.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// True only when the whole content was accepted. The file is closed as the local QFile goes out of
// scope, so the content is in place before the writer under test looks at it.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A mail export into <tmp>/out/Daily.twf: the attachment files go into <tmp>/out, and nothing
// may appear in <tmp> itself.
struct MailFixture {
    // The export folder has to exist before a mail is written, and root is declared first so that
    // its path is ready here. The export file itself is not created: only its folder and its stem
    // "Daily" matter to the attachment names.
    MailFixture()
    {
        QDir(root.path()).mkdir(QStringLiteral("out"));
        options.save = true;
        options.sizeLimit = AttachmentSizeLimit(QStringLiteral("50"));
        options.exportPath = Out(QStringLiteral("Daily.twf"));
    }

    QString Out(const QString& name) const { return root.filePath(QStringLiteral("out/") + name); }
    // Hidden and System widen the listing to dot files and broken links, so a leftover under an
    // unusual name also makes a comparison fail. Sorting by name gives the expected lists a fixed
    // order.
    QStringList OutFiles() const
    {
        return QDir(root.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    }
    QStringList RootEntries() const
    {
        return QDir(root.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    memory::MemoryItem& AddMail(const char* entryId = kEntryId)
    {
        return items.Add("MailItem").Set(Prop::Subject, "Files").Set(Prop::EntryID, entryId);
    }
    // Writes the first item of the folder. The temporary that owns the item lives until the end of
    // the full expression, so the raw pointer stays valid throughout WriteWith.
    Written Write() { return WriteWith(&WriteMailItem, items.Get().get(), ui, options); }

    QTemporaryDir root;
    AttachmentOptions options;
    MemoryItems items;
    ScriptedUi ui;
};

// Zero-based positions in Parsed::fields of a mail record, which has eight fields: the sender name
// is at 0, the subject at 2 and the body at 5.
const int kAttachmentsField = 6;
const int kIdField = 7;

}  // namespace

// Qt Test runs the private slots in the order of declaration, and a slot ending in _data supplies
// the rows for the slot of the same name without it.
class TestMailRecord : public QObject {
    Q_OBJECT

private slots:
    void optionOffListsAndSavesNothing();
    void twoAttachmentsListedAndSaved();
    void emptyOrUnreadableNameIsSkipped();
    void fileNames_data();
    void fileNames();
    void exportNameLeavingNoRoomIsSaid();
    void sizeLimit_data();
    void sizeLimit();
    void existingFileIsLeftAlone();
    void wrongSizedFileIsReplaced_data();
    void wrongSizedFileIsReplaced();
    void shortEntryIdIsUsedWhole();
    void linkAtTheTargetIsNotFollowed();
    void failingStepIsRetried_data();
    void failingStepIsRetried();
    void failingStepGivesUp();
    void failingWriteIsRepeatedFromItsStart();
    void failingSaveLeavesNoFile();
    void killedSaveLeavesNoPartOfTheFile();
};

void TestMailRecord::optionOffListsAndSavesNothing()
{
    MailFixture fx;
    fx.options.save = false;
    fx.AddMail().AddAttachment("a.txt", "alpha").AddAttachment("b.doc", "beta");
    fx.ui.ExpectNoMessages();
    const Written w = fx.Write();
    QVERIFY(w.result);
    // QStringList::value gives an empty string for an index past the end too, so this line alone
    // would also pass on a truncated record. The check of the identifier, one field further on,
    // shows that the field is present and empty.
    QCOMPARE(w.record.fields.value(kAttachmentsField), QString());
    QCOMPARE(w.record.fields.value(kIdField), QString::fromLatin1(kMailId));
    QCOMPARE(fx.OutFiles(), QStringList());
}

void TestMailRecord::twoAttachmentsListedAndSaved()
{
    MailFixture fx;
    fx.AddMail().AddAttachment("a.txt", "alpha").AddAttachment("b.doc", "beta");
    fx.ui.ExpectNoMessages();
    const Written w = fx.Write();
    QVERIFY(w.result);
    QVERIFY(w.record.clean);
    QCOMPARE(w.record.fields.size(), 8);
    QCOMPARE(w.record.fields.value(kAttachmentsField), QStringLiteral("a.txt; b.doc"));
    QCOMPARE(fx.OutFiles(), (Texts({"Daily_a_0123456789ABCDE.txt", "Daily_b_0123456789ABCDE.doc"})));
    QCOMPARE(ReadFile(fx.Out(QStringLiteral("Daily_a_0123456789ABCDE.txt"))), QByteArray("alpha"));
    QCOMPARE(ReadFile(fx.Out(QStringLiteral("Daily_b_0123456789ABCDE.doc"))), QByteArray("beta"));
    // A new attachment file gets the mode the user's umask gives, as any new file.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat facts {};
    QCOMPARE(::stat(QFile::encodeName(fx.Out(QStringLiteral("Daily_a_0123456789ABCDE.txt"))).constData(), &facts), 0);
    QCOMPARE(facts.st_mode & 0777, 0666 & ~mask);
}

// An attachment without a usable name is left out of the list as well as the folder, and the user
// is not told. The one after it must still be handled, which is why the good attachment comes
// last.
void TestMailRecord::emptyOrUnreadableNameIsSkipped()
{
    MailFixture fx;
    auto& mail = fx.AddMail().AddAttachment("", "no name").AddAttachment("bad.txt", "unreadable")
                     .AddAttachment("b.doc", "beta");
    mail.Attachment(2).Fail(memory::Op::FileName, "Cannot read the name");
    fx.ui.ExpectNoMessages();
    const Written w = fx.Write();
    QVERIFY(w.result);
    QCOMPARE(w.record.fields.value(kAttachmentsField), QStringLiteral("b.doc"));
    QCOMPARE(fx.OutFiles(), Texts({"Daily_b_0123456789ABCDE.doc"}));
}

void TestMailRecord::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    // The identifier goes in before the first dot, not the last: "report.final.doc" splits into
    // the stem "report" and the rest ".final.doc". With a leading dot the stem is empty, hence the
    // two underscores in a row.
    QTest::newRow("no dot") << "README" << "Daily_README_0123456789ABCDE";
    QTest::newRow("several dots") << "report.final.doc" << "Daily_report_0123456789ABCDE.final.doc";
    QTest::newRow("leading dot") << ".profile" << "Daily__0123456789ABCDE.profile";
    QTest::newRow("parent folders") << "../../x" << "Daily_x_0123456789ABCDE";
    QTest::newRow("absolute path") << "/etc/passwd" << "Daily_passwd_0123456789ABCDE";
    QTest::newRow("backslash folders") << "..\\..\\docs\\c.txt" << "Daily_c_0123456789ABCDE.txt";
    // The literal is split after \x01 because a hex escape takes every hex digit that follows;
    // unsplit, "\x01b" would be the single character 0x1B.
    QTest::newRow("control character") << "a\x01" "b\nc.txt" << "Daily_abc_0123456789ABCDE.txt";
    QTest::newRow("bidi override") << QString::fromUtf8("invoice\u202Etxt.exe") << "Daily_invoicetxt_0123456789ABCDE.exe";
    QTest::newRow("only dots") << ".." << "Daily_attachment_0123456789ABCDE";
    QTest::newRow("ends in a separator") << "folder/" << "Daily_attachment_0123456789ABCDE";
    // Control characters have to go before the test for a name of dots only: the last path part
    // here turns into ".." once \x02 is removed, and so gets the substitute stem "attachment".
    QTest::newRow("dot-dot after control") << "x/.\x02." << "Daily_attachment_0123456789ABCDE";
    // A file name holds 255 bytes: the name is cut at a character, keeping the identifier and
    // the extension; what stands between stem and extension goes first.
    const auto text = [](const char* latin1) { return QString::fromLatin1(latin1); };
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // 6 bytes for "Daily_", 229 for the stem, 16 for the underscore and identifier and 4 for
    // ".pdf" make 255.
    QTest::newRow("300 ASCII characters")
        << QString(300, u'a') + text(".pdf") << text("Daily_") + QString(229, u'a') + text("_0123456789ABCDE.pdf");
    // The limit counts UTF-8 bytes, not characters. Each of these takes 3, so 76 of them are 228,
    // and 6 + 228 + 16 + 5 = 255.
    QTest::newRow("85 Chinese characters")
        << QString(85, QChar(0x62A5)) + text(".docx")
        << text("Daily_") + QString(76, QChar(0x62A5)) + text("_0123456789ABCDE.docx");
    // The middle part is 150 characters of 2 bytes each. The stem stays whole and the middle is
    // cut to 112 characters: 27 bytes up to the dot after the identifier, 224, and 4 for ".pdf"
    // are 255.
    QTest::newRow("long middle part")
        << text("scan.") + QString(150, QChar(0xE9)) + text(".pdf")
        << text("Daily_scan_0123456789ABCDE.") + QString(112, QChar(0xE9)) + text(".pdf");
    QTest::newRow("long extension") << text("a.") + QString(300, u'x')
                                    << text("Daily_a_0123456789ABCDE.") + QString(231, u'x');
    // Each emoji is two QChars and 4 bytes in UTF-8. With 29 of them the name has 6 + 110 + 116 +
    // 16 + 4 = 252 bytes; a thirtieth would make 256, so the name ends short of the limit rather
    // than with half a character.
    QTest::newRow("surrogate pair at the cut")
        << QString(110, u'b') + emoji.repeated(40) + text(".txt")
        << text("Daily_") + QString(110, u'b') + emoji.repeated(29) + text("_0123456789ABCDE.txt");
}

void TestMailRecord::fileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    MailFixture fx;
    fx.AddMail().AddAttachment(name, "content");
    fx.ui.ExpectNoMessages();
    const Written w = fx.Write();
    QVERIFY(w.result);
    // The list keeps the name as the mail gives it (in the file's code page); the file lands in
    // the export folder.
    QCOMPARE(w.record.fields.value(kAttachmentsField), FromAnsi(ToAnsi(name)));
    QCOMPARE(fx.OutFiles(), QStringList{file});
    QCOMPARE(ReadFile(fx.Out(file)), QByteArray("content"));
    // Nothing but the export folder may stand in the root, which would show a name such as
    // "../../x" landing one level up.
    QCOMPARE(fx.RootEntries(), Texts({"out"}));
}

// An export file named so long that no attachment name fits beside it: a warning says why, and
// nothing is created.
void TestMailRecord::exportNameLeavingNoRoomIsSaid()
{
    MailFixture fx;
    // The stem of 240 characters plus the 16 of underscore and identifier already makes 256 bytes,
    // one over the limit before any part of the attachment name is added.
    fx.options.exportPath = fx.Out(QString(240, u'n') + QStringLiteral(".twf"));
    fx.AddMail().AddAttachment("a.txt", "alpha");
    const Written w = fx.Write();
    QVERIFY(w.result);
    QCOMPARE(fx.ui.MessageTexts(), QStringList());
    QCOMPARE(w.warnings.size(), 1);
    QVERIFY2(w.warnings.first().detail.startsWith(QStringLiteral("a.txt: The attachment a.txt cannot be saved")),
             qPrintable(w.warnings.first().detail));
    QCOMPARE(fx.OutFiles(), QStringList());
}

void TestMailRecord::sizeLimit_data()
{
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("kept");
    QTest::newRow("50 Kb, exactly 51200") << "50" << 51200 << true;
    QTest::newRow("50 Kb, 51201") << "50" << 51201 << false;
    // Text without a number gives a limit of 0, which refuses a single byte but still lets an
    // empty file through.
    QTest::newRow("no number, content") << "Kb" << 1 << false;
    QTest::newRow("no number, empty file") << "Kb" << 0 << true;
    // The number is rounded to whole units of 1024 bytes, halves going to the even neighbour: 1.5
    // and 2.5 both give 2, that is 2048 bytes. So 2048 bytes pass in this row and 2049 fail in the
    // next.
    QTest::newRow("blanks, 1.5 rounds to 2") << " 1.5" << 2048 << true;
    QTest::newRow("2.5 rounds to 2") << "2.5" << 2049 << false;
}

void TestMailRecord::sizeLimit()
{
    QFETCH(QString, sizeText);
    QFETCH(int, size);
    QFETCH(bool, kept);
    MailFixture fx;
    fx.options.sizeLimit = AttachmentSizeLimit(sizeText);
    // The empty second attachment fits under every limit in the rows. It shows that refusing the
    // first neither ends the loop over the attachments nor removes a name from the record's list.
    fx.AddMail().AddAttachment("big.bin", QByteArray(size, 'x')).AddAttachment("small.txt", "");
    fx.ui.ExpectNoMessages();
    const Written w = fx.Write();
    QVERIFY(w.result);
    QCOMPARE(w.record.fields.value(kAttachmentsField), QStringLiteral("big.bin; small.txt"));
    QCOMPARE(QFile::exists(fx.Out(QStringLiteral("Daily_big_0123456789ABCDE.bin"))), kept);
    QVERIFY(QFile::exists(fx.Out(QStringLiteral("Daily_small_0123456789ABCDE.txt"))));
}

// The new content is 11 bytes and would exceed the limit of 0, yet the name is listed and the
// 19-byte file keeps its bytes. Unlike in wrongSizedFileIsReplaced, the test sets no size on the
// attachment.
void TestMailRecord::existingFileIsLeftAlone()
{
    MailFixture fx;
    fx.options.sizeLimit = 0;  // an existing file is not size-tested either
    const QString path = fx.Out(QStringLiteral("Daily_a_0123456789ABCDE.txt"));
    QVERIFY(WriteFile(path, "from an earlier run"));
    fx.AddMail().AddAttachment("a.txt", "new content");
    fx.ui.ExpectNoMessages();
    const Written w = fx.Write();
    QVERIFY(w.result);
    QCOMPARE(w.record.fields.value(kAttachmentsField), QStringLiteral("a.txt"));
    QCOMPARE(ReadFile(path), QByteArray("from an earlier run"));
}

// A file of another size than the attachment tells is what a run over a damaged store left: it
// is replaced (or removed, when the content is over the limit); one of the right size stays.
void TestMailRecord::wrongSizedFileIsReplaced_data()
{
    // size is what the attachment reports, not the length of its content, and it also picks the
    // file put there beforehand: 3 stands for "old", any other value for an empty file. An empty
    // after means that no file may remain.
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("empty file of a damaged run") << 11 << qint64(1024) << QByteArray("new content");
    QTest::newRow("same size") << 3 << qint64(1024) << QByteArray("old");
    QTest::newRow("right content over the limit") << 11 << qint64(5) << QByteArray();
}

void TestMailRecord::wrongSizedFileIsReplaced()
{
    QFETCH(int, size);
    QFETCH(qint64, limit);
    QFETCH(QByteArray, after);
    MailFixture fx;
    fx.options.sizeLimit = limit;
    const QString path = fx.Out(QStringLiteral("Daily_a_0123456789ABCDE.txt"));
    QVERIFY(WriteFile(path, size == 3 ? "old" : ""));
    // The reported size is set apart from the content, which is always 11 bytes. In the "same
    // size" row it says 3, matching the old file, so that file stays although the contents differ.
    fx.AddMail().AddAttachment("a.txt", "new content").Attachment(1).size = size;
    fx.ui.ExpectNoMessages();
    const Written w = fx.Write();
    QVERIFY(w.result);
    QCOMPARE(w.warnings.size(), 0);
    QCOMPARE(QFile::exists(path), !after.isEmpty());
    if (!after.isEmpty())
        QCOMPARE(ReadFile(path), after);
}

// An entry id shorter than the 15 characters usually taken from its end is used as it is, without
// padding, in both the record and the file name.
void TestMailRecord::shortEntryIdIsUsedWhole()
{
    MailFixture fx;
    fx.AddMail("ABC123").AddAttachment("a.txt", "alpha");
    const Written w = fx.Write();
    QVERIFY(w.result);
    QCOMPARE(w.record.fields.value(kIdField), QStringLiteral("ABC123"));
    QCOMPARE(fx.OutFiles(), Texts({"Daily_a_ABC123.txt"}));
}

void TestMailRecord::linkAtTheTargetIsNotFollowed()
{
    MailFixture fx;
    const QString victim = fx.root.filePath(QStringLiteral("victim"));
    QVERIFY(WriteFile(victim, "keep me"));
    QVERIFY(QFile::link(victim, fx.Out(QStringLiteral("Daily_a_0123456789ABCDE.txt"))));
    const QString dangling = fx.root.filePath(QStringLiteral("created-through-link"));
    // QFile::exists follows links and reports false for a link whose target is absent. A check by
    // that call alone would take this name for free and could create the target outside the export
    // folder.
    QVERIFY(QFile::link(dangling, fx.Out(QStringLiteral("Daily_b_0123456789ABCDE.txt"))));
    fx.AddMail().AddAttachment("a.txt", "overwrite").AddAttachment("b.txt", "create");
    fx.ui.ExpectNoMessages();
    const Written w = fx.Write();
    QVERIFY(w.result);
    QCOMPARE(w.record.fields.value(kAttachmentsField), QStringLiteral("a.txt; b.txt"));
    QCOMPARE(ReadFile(victim), QByteArray("keep me"));
    QVERIFY(!QFileInfo::exists(dangling));
    QVERIFY(QFileInfo(fx.Out(QStringLiteral("Daily_a_0123456789ABCDE.txt"))).isSymLink());
}

void TestMailRecord::failingStepIsRetried_data()
{
    // The step number selects the failing call in the switch of failingStepIsRetried. The failures
    // stay below kMailAttempts, so the mail must still succeed, with one message for each failure.
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("failures");
    QTest::newRow("subject, once") << 0 << 1;
    QTest::newRow("subject, twice") << 0 << 2;
    QTest::newRow("attachment count, twice") << 1 << 2;
    QTest::newRow("entry id, twice") << 3 << 2;
}

void TestMailRecord::failingStepIsRetried()
{
    QFETCH(int, step);
    QFETCH(int, failures);
    MailFixture fx;
    auto& mail = fx.AddMail().Set(Prop::SenderName, "Ann").AddAttachment("a.txt", "alpha");
    switch (step) {
    case 0: mail.Fail(Prop::Subject, "Busy", failures); break;
    case 1: mail.Fail(memory::Op::AttachmentsCount, "Busy", failures); break;
    case 2: mail.Attachment(1).Fail(memory::Op::SaveAsFile, "Busy", failures); break;
    case 3: mail.Fail(Prop::EntryID, "Busy", failures); break;
    }
    const Written w = fx.Write();
    QVERIFY(w.result);
    QCOMPARE(fx.ui.MessageTexts(), Repeated(failures, QStringLiteral("Error in mail item: Busy")));
    // The record is whole and nothing in it is doubled.
    QVERIFY(w.record.clean);
    // All eight fields are compared at once, so a retry that left the bytes of an earlier attempt
    // behind would show as an extra or shifted field.
    QCOMPARE(w.record.fields, (Texts({"Ann", "", "Files", "", "", "", "a.txt", kMailId})));
    QCOMPARE(ReadFile(fx.Out(QStringLiteral("Daily_a_0123456789ABCDE.txt"))), QByteArray("alpha"));
}

// As many failures as there are attempts use up the last one: the writer returns false after a
// message for each. The kind, the count of eight and the two fields ahead of the subject remain in
// the output, ending on a field boundary.
void TestMailRecord::failingStepGivesUp()
{
    MailFixture fx;
    fx.AddMail().Set(Prop::SenderName, "Ann").Fail(Prop::Subject, "Busy", kMailAttempts);
    const Written w = fx.Write();
    QCOMPARE(w.result, false);
    QCOMPARE(fx.ui.MessageTexts(), Repeated(kMailAttempts, QStringLiteral("Error in mail item: Busy")));
    QCOMPARE(w.record.kind, 0);
    QCOMPARE(w.record.fieldCount, 8);
    QCOMPARE(w.record.fields, (Texts({"Ann", ""})));
    QVERIFY(w.record.clean);
}

void TestMailRecord::failingWriteIsRepeatedFromItsStart()
{
    MailFixture fx;
    fx.AddMail().Set(Prop::SenderName, "Ann Sender").Set(Prop::Body, QString(300, QLatin1Char('b')));
    // The device fails twice inside the body, after part of it has gone out.
    auto data = std::make_shared<QByteArray>();
    // Position 100 lies within the body. Before it come 2 bytes of header, 12 for the sender, 7
    // for the subject and 2 for each of three empty fields, 27 in all; after its own 2-byte length
    // the body text runs from 29 to 329.
    FailingDevice device(data, 100, 2);
    device.open(QIODevice::WriteOnly);
    QVERIFY(WriteMailItem(RecordContext{device, fx.ui, fx.options}, fx.items.Get().get()));
    QCOMPARE(fx.ui.MessageTexts(), Repeated(2, QStringLiteral("Error in mail item: No space left on device")));
    const Parsed record = Parse(*data);
    // Had a retry carried on after the partly written body instead of going back to its start, the
    // lengths would no longer line up and the fields checked below would differ.
    QVERIFY(record.clean);
    QCOMPARE(record.fields.value(0), QStringLiteral("Ann Sender"));
    QCOMPARE(record.fields.value(5), QString(300, QLatin1Char('b')));
    QCOMPARE(record.fields.value(kIdField), QString::fromLatin1(kMailId));
}

// Unlike a failing subject or entry id, a failing save does not fail the mail or bring up a
// message; it is only collected as a warning that names the attachment.
void TestMailRecord::failingSaveLeavesNoFile()
{
    MailFixture fx;
    fx.AddMail().AddAttachment("a.txt", "alpha").Attachment(1).Fail(memory::Op::SaveAsFile, "Disk full");
    const Written w = fx.Write();
    // The mail is written; the attachment that could not be saved is a warning of the run.
    QVERIFY(w.result);
    QVERIFY(w.record.clean);
    QCOMPARE(fx.ui.MessageTexts(), QStringList());
    QCOMPARE(w.warnings.size(), 1);
    QCOMPARE(w.warnings.first().kind, ExportWarning::Kind::AttachmentNotSaved);
    QCOMPARE(w.warnings.first().detail, QStringLiteral("a.txt: Disk full"));
    // No half-saved file stays for a later run to take as saved.
    QCOMPARE(fx.OutFiles(), QStringList());
}

namespace {

// An attachment whose program is killed while it saves: part of the content goes out, then the
// process ends on the spot.
class KilledWhileSaving final : public outlook::Attachment {
public:
    QString FileName() override { return QStringLiteral("big.bin"); }
    void SaveAsFile(QIODevice& target) override
    {
        for (int i = 0; i < 8; ++i)
            target.write(QByteArray(32 * 1024, 'x'));
        ::_exit(9);
    }
};

// Its content differs from that of KilledWhileSaving in both length and letter, so the final
// comparison would reveal any bytes kept from the interrupted save.
class WholeContent final : public outlook::Attachment {
public:
    QString FileName() override { return QStringLiteral("big.bin"); }
    void SaveAsFile(QIODevice& target) override { target.write(QByteArray(512 * 1024, 'y')); }
};

}  // namespace

// A run killed while it saves an attachment leaves no part of it at its name: the next run
// would take such a part for the saved file and keep it for good.
void TestMailRecord::killedSaveLeavesNoPartOfTheFile()
{
    MailFixture fx;
    const QString path = fx.Out(QStringLiteral("Daily_big_0123456789ABCDE.bin"));
    const pid_t child = ::fork();
    if (child == 0) {
        KilledWhileSaving attachment;
        SaveAttachmentFile(attachment, path, 1 << 30, fx.options.exportPath);
        ::_exit(0);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QCOMPARE(WEXITSTATUS(status), 9);
    QVERIFY(!QFile::exists(path));

    WholeContent whole;
    QCOMPARE(SaveAttachmentFile(whole, path, 1 << 30, fx.options.exportPath), SaveOutcome::Added);
    QCOMPARE(ReadFile(path), QByteArray(512 * 1024, 'y'));
}

// The guiless main provides a QCoreApplication only, so no display is needed. The .moc include
// after it is required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestMailRecord)
#include "tst_mailrecord.moc"

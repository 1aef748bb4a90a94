// The items of a folder read ahead, read on one thread and parsed on another, or on two threads
// through two collections: in order, failures where they happened, and no more than the queues'
// depth read beyond what the run took.

#include "export/ReadAhead.h"
#include "sources/pimdir/PimDir.h"
#include "support/Watchdog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace tw;

namespace {

class NumberedItem final : public outlook::Item {
public:
    explicit NumberedItem(int32_t index) : index_(index) {}
    QString ClassName() override { return QStringLiteral("MailItem"); }
    QString Text(outlook::Prop) override { return QString::number(index_); }
    QDateTime Date(outlook::Prop) override { return outlook::NoDate(); }
    int32_t Number(outlook::Prop) override { return index_; }
    bool Flag(outlook::Prop) override { return false; }
    std::unique_ptr<outlook::Attachments> GetAttachments() override { return nullptr; }
    std::unique_ptr<outlook::Links> GetLinks() override { return nullptr; }

private:
    int32_t index_;
};

// Items 1 to count; those in `broken` cannot be read. Counts the fetches.
class CountingItems final : public outlook::Items {
public:
    CountingItems(int32_t count, std::set<int32_t> broken = {}, bool aheadAllowed = true)
        : count_(count), broken_(std::move(broken)), aheadAllowed_(aheadAllowed)
    {
    }
    int32_t Count() override { return count_; }
    bool CanReadAhead() const override { return aheadAllowed_; }
    std::unique_ptr<outlook::Item> Item(int32_t index) override
    {
        ++fetched;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            indexes_.push_back(index);
        }
        if (broken_.count(index) != 0)
            throw outlook::Error(QStringLiteral("item %1 is damaged").arg(index));
        return std::make_unique<NumberedItem>(index);
    }
    std::unique_ptr<outlook::Item> ItemDates(int32_t index) override
    {
        ++datesFetched;
        return Item(index);
    }
    // The indexes fetched, in the order they were.
    std::vector<int32_t> Indexes()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return indexes_;
    }
    std::atomic<int> fetched{0};
    std::atomic<int> datesFetched{0};

private:
    std::mutex mutex_;
    std::vector<int32_t> indexes_;
    int32_t count_;
    std::set<int32_t> broken_;
    bool aheadAllowed_;
};

// Items 1 to count read in ReadItems and parsed in the run's Parse, noting the threads each
// happens on: a source's reading must stay on one thread while another parses. An item fetched
// alone notes its thread as both. Those in `broken` fail in parsing. Where runs may be parsed
// side by side, the first waits until a second is parsed with it (or a few seconds pass); each
// notes how many were parsed at once.
class ThreadNotingItems final : public outlook::Items {
public:
    explicit ThreadNotingItems(int32_t count, bool sideBySide = false, std::set<int32_t> broken = {})
        : count_(count), sideBySide_(sideBySide), broken_(std::move(broken))
    {
    }
    int32_t Count() override { return count_; }
    bool CanReadAhead() const override { return true; }
    bool CanParseSideBySide() const override { return sideBySide_; }
    std::unique_ptr<outlook::Item> Item(int32_t index) override
    {
        Note(readers, std::this_thread::get_id());
        Note(parsers, std::this_thread::get_id());
        return std::make_unique<NumberedItem>(index);
    }
    std::unique_ptr<ReadRun> ReadItems(std::vector<int32_t> indexes, Fetch) override
    {
        Note(readers, std::this_thread::get_id());
        return std::make_unique<Run>(*this, std::move(indexes));
    }
    std::set<std::thread::id> readers;
    std::set<std::thread::id> parsers;
    int mostAtOnce = 0;  // runs parsed at the same time
    std::mutex mutex;

private:
    class Run final : public ReadRun {
    public:
        Run(ThreadNotingItems& owner, std::vector<int32_t> indexes) : owner_(owner), indexes_(std::move(indexes)) {}
        void Parse(const ItemTaker& take) override
        {
            owner_.Note(owner_.parsers, std::this_thread::get_id());
            owner_.Enter();
            for (const int32_t i : indexes_) {
                if (owner_.broken_.count(i) != 0)
                    take(nullptr, std::make_exception_ptr(outlook::Error(QStringLiteral("item %1 is damaged").arg(i))));
                else
                    take(std::make_unique<NumberedItem>(i), nullptr);
            }
            owner_.Leave();
        }

    private:
        ThreadNotingItems& owner_;
        std::vector<int32_t> indexes_;
    };
    void Note(std::set<std::thread::id>& threads, std::thread::id id)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        threads.insert(id);
    }
    void Enter()
    {
        std::unique_lock<std::mutex> lock(mutex);
        mostAtOnce = std::max(mostAtOnce, ++inside_);
        if (sideBySide_ && !waited_) {
            waited_ = true;
            met_.wait_for(lock, std::chrono::seconds(5), [this] { return mostAtOnce >= 2; });
        }
        met_.notify_all();
    }
    void Leave()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        --inside_;
    }
    int32_t count_;
    bool sideBySide_;
    std::set<int32_t> broken_;
    int inside_ = 0;
    bool waited_ = false;
    std::condition_variable met_;
};

// Items 1 to count, each of `itemBytes` as its runs tell (ReadRun::Bytes); counts the items
// read, which happens in ReadItems.
class SizedItems final : public outlook::Items {
public:
    SizedItems(int32_t count, qint64 itemBytes, bool sideBySide = false)
        : count_(count), itemBytes_(itemBytes), sideBySide_(sideBySide)
    {
    }
    int32_t Count() override { return count_; }
    bool CanReadAhead() const override { return true; }
    bool CanParseSideBySide() const override { return sideBySide_; }
    std::unique_ptr<outlook::Item> Item(int32_t index) override { return std::make_unique<NumberedItem>(index); }
    std::unique_ptr<ReadRun> ReadItems(std::vector<int32_t> indexes, Fetch) override
    {
        read += static_cast<int>(indexes.size());
        return std::make_unique<Run>(std::move(indexes), itemBytes_);
    }
    std::atomic<int> read{0};

private:
    class Run final : public ReadRun {
    public:
        Run(std::vector<int32_t> indexes, qint64 itemBytes) : indexes_(std::move(indexes)), itemBytes_(itemBytes) {}
        void Parse(const ItemTaker& take) override
        {
            for (const int32_t i : indexes_)
                take(std::make_unique<NumberedItem>(i), nullptr);
        }
        qint64 Bytes() const override { return static_cast<qint64>(indexes_.size()) * itemBytes_; }

    private:
        std::vector<int32_t> indexes_;
        qint64 itemBytes_;
    };
    int32_t count_;
    qint64 itemBytes_;
    bool sideBySide_;
};

void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// What an item reads as: its subject and ID, or why it cannot be read.
QString Reading(const std::function<std::unique_ptr<outlook::Item>()>& fetch)
{
    try {
        const std::unique_ptr<outlook::Item> item = fetch();
        return item->Text(outlook::Prop::Subject) + QLatin1Char('|') + item->Text(outlook::Prop::EntryID);
    } catch (const outlook::Error& error) {
        return error.Description();
    }
}

// A mail of about `bodyBytes`: a short header and a text body, as most of a large mail is.
QByteArray LargeMail(int n, int bodyBytes)
{
    QByteArray line = "Line of mail " + QByteArray::number(n) + " with text enough to fill the body.\n";
    QByteArray body;
    while (body.size() < bodyBytes)
        body += line;
    return "From: anna@example.com\nTo: bob@example.com\nSubject: large " + QByteArray::number(n)
           + "\nDate: Mon, 2 Feb 2026 10:00:00 +0100\nMessage-ID: <large" + QByteArray::number(n) + "@example.com>\n\n"
           + body;
}

// The store's folder "Mail": a Maildir, an mbox file or a folder of .eml files of these mails;
// gives how many bytes of mail it holds.
qint64 WriteMailFolder(const QString& root, const QString& layout, const QList<QByteArray>& mails)
{
    qint64 bytes = 0;
    QByteArray mbox;
    for (int i = 0; i < mails.size(); ++i) {
        bytes += mails[i].size();
        if (layout == QLatin1String("maildir"))
            WriteFile(root + QStringLiteral("/Mail/cur/%1.m:2,S").arg(i + 1), mails[i]);
        else if (layout == QLatin1String("eml"))
            WriteFile(root + QStringLiteral("/Mail/%1.eml").arg(i + 1), mails[i]);
        else
            mbox += "From anna@example.com Mon Feb  2 10:00:00 2026\n" + mails[i] + "\n";
    }
    if (layout == QLatin1String("maildir")) {
        QDir().mkpath(root + QStringLiteral("/Mail/new"));
        QDir().mkpath(root + QStringLiteral("/Mail/tmp"));
    }
    if (layout == QLatin1String("mbox"))
        WriteFile(root + QStringLiteral("/Mail.mbox"), mbox);
    return bytes;
}

}  // namespace

class TestReadAhead : public QObject {
    Q_OBJECT

private slots:
    // A fault here shows as a deadlock: each case has its time, and names itself when over it.
    void init() { watchdog_.emplace(); }
    void cleanup() { watchdog_.reset(); }

    void itemsComeInOrderWithTheirFailures_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("lanes");
        QTest::newRow("fewer than the queue holds") << 3 << 16 << 1;
        QTest::newRow("many times the queue") << 200 << 4 << 1;
        QTest::newRow("a queue of one") << 20 << 1 << 1;
        QTest::newRow("two threads, within one stripe") << 5 << 16 << 2;
        QTest::newRow("two threads, a last stripe cut short") << 203 << 8 << 2;
        QTest::newRow("two threads, queues of one") << 21 << 1 << 2;
        QTest::newRow("three lanes, a last stripe cut short") << 203 << 8 << 3;
        QTest::newRow("three lanes, queues of one") << 22 << 1 << 3;
        QTest::newRow("three lanes, two stripes only") << 16 << 16 << 3;
    }

    void itemsComeInOrderWithTheirFailures()
    {
        QFETCH(int, count);
        QFETCH(int, depth);
        QFETCH(int, lanes);
        CountingItems items(count, {2, count});
        CountingItems second(count, {2, count});
        CountingItems third(count, {2, count});
        ReadAhead ahead(items, count, static_cast<size_t>(depth), lanes > 1 ? &second : nullptr,
                        outlook::Items::Fetch::Whole, ReadAhead::kAheadBytes, lanes > 2 ? &third : nullptr);
        for (int32_t i = 1; i <= count; ++i) {
            if (i == 2 || i == count) {
                try {
                    ahead.Next();
                    QFAIL("a damaged item was given");
                } catch (const outlook::Error& error) {
                    QCOMPARE(error.Description(), QStringLiteral("item %1 is damaged").arg(i));
                }
                continue;
            }
            QCOMPARE(ahead.Next()->Number(outlook::Prop::Status), i);
        }
        QVERIFY_EXCEPTION_THROWN(ahead.Next(), outlook::Error);
        QCOMPARE(items.fetched.load() + second.fetched.load() + third.fetched.load(), count);
        // Each stripe is read once, by one of the lanes; the third reads every third stripe.
        const int stripe = std::max(depth / 2, 1);
        QCOMPARE(second.fetched.load() > 0, lanes > 1 && count > stripe);
        QCOMPARE(third.fetched.load() > 0, lanes > 2 && count > 2 * stripe);
        if (third.fetched.load() > 0)
            QCOMPARE(third.Indexes().front(), 2 * stripe + 1);
    }

    // A run that stops (Cancel, a failing writer) leaves the rest unread but for what the queue
    // holds, and its end waits for the reader.
    void stoppingEarlyReadsAtMostTheQueueAhead_data()
    {
        QTest::addColumn<bool>("twoThreads");
        QTest::newRow("one thread") << false;
        QTest::newRow("two threads") << true;
    }
    void stoppingEarlyReadsAtMostTheQueueAhead()
    {
        QFETCH(bool, twoThreads);
        CountingItems items(1000);
        CountingItems second(1000);
        {
            ReadAhead ahead(items, 1000, 8, twoThreads ? &second : nullptr);
            QCOMPARE(ahead.Next()->Number(outlook::Prop::Status), 1);
            QCOMPARE(ahead.Next()->Number(outlook::Prop::Status), 2);
        }
        const int fetched = items.fetched.load() + second.fetched.load();
        QVERIFY(fetched >= 2);
        QVERIFY2(fetched <= 2 + (twoThreads ? 2 : 1) * 8, qPrintable(QString::number(fetched)));
    }

    // A source whose items share what another thread may not touch is read on the run's thread,
    // each item when it is asked for.
    void collectionThatCannotBeReadAheadIsReadWhenAsked()
    {
        CountingItems items(5, {3}, false);
        ReadAhead ahead(items, 5);
        QCOMPARE(items.fetched.load(), 0);
        QCOMPARE(ahead.Next()->Number(outlook::Prop::Status), 1);
        QCOMPARE(items.fetched.load(), 1);
        QCOMPARE(ahead.Next()->Number(outlook::Prop::Status), 2);
        QVERIFY_EXCEPTION_THROWN(ahead.Next(), outlook::Error);
        QCOMPARE(items.fetched.load(), 3);
    }

    // A Maildir folder of the directory source read by two threads, through a collection and the
    // one it shares its items with, gives what one collection read in turn gives; mail that
    // arrives meanwhile changes neither (it would shift every item after it in a new listing).
    void maildirReadOnTwoThreadsReadsAsInTurn()
    {
        QTemporaryDir dir;
        for (const char* sub : {"cur", "new", "tmp"})
            QDir().mkpath(dir.filePath(QStringLiteral("Mail/") + QLatin1String(sub)));
        for (int n = 1; n <= 1100; ++n) {
            const QString path = dir.filePath(QStringLiteral("Mail/%1/%2.m:2,S").arg(n % 5 == 0 ? QStringLiteral("new") : QStringLiteral("cur")).arg(n));
            WriteFile(path, QStringLiteral("From: a@example.com\nSubject: mail %1\n\nbody\n").arg(n).toUtf8());
        }
        const auto open = [&] {
            auto stores = pimdir::OpenPimDirStores({dir.path()})->SessionFolders();
            return stores->Item(1)->GetFolders()->Item(QStringLiteral("Mail"));
        };
        const std::unique_ptr<outlook::Folder> one = open();
        const std::unique_ptr<outlook::Items> inTurn = one->GetItems();
        const int32_t count = inTurn->Count();
        QVERIFY(count > 1000);
        const std::unique_ptr<outlook::Folder> two = open();
        const std::unique_ptr<outlook::Items> items = two->GetItems();
        QCOMPARE(items->Count(), count);
        const std::unique_ptr<outlook::Items> second = items->ShareItems();
        QVERIFY(second);
        QVERIFY(inTurn->ShareItems());  // listed now, as `items` is
        // Mail deleted after the listing, in the middle of a stripe and at its end, cannot be read.
        for (const char* gone : {"Mail/cur/3.m:2,S", "Mail/cur/8.m:2,S", "Mail/cur/999.m:2,S"})
            QVERIFY(QFile::remove(dir.filePath(QLatin1String(gone))));
        WriteFile(dir.filePath(QStringLiteral("Mail/new/0.m")), "Subject: arrived\n\n");

        QStringList expected;
        for (int32_t i = 1; i <= count; ++i)
            expected << Reading([&] { return inTurn->Item(i); });
        QCOMPARE(expected.filter(QStringLiteral("Cannot read")).size(), 3);
        ReadAhead ahead(*items, count, ReadAhead::kDepth, second.get());
        QStringList read;
        for (int32_t i = 1; i <= count; ++i)
            read << Reading([&] { return ahead.Next(); });
        QCOMPARE(read, expected);
    }

    // A folder read by one collection: one thread reads (ReadItems), another parses, and the
    // run gets every item in order.
    void oneCollectionIsReadOnOneThreadAndParsedOnAnother()
    {
        ThreadNotingItems items(203);
        ReadAhead ahead(items, 203, 8);
        for (int32_t i = 1; i <= 203; ++i)
            QCOMPARE(ahead.Next()->Number(outlook::Prop::Status), i);
        const std::lock_guard<std::mutex> lock(items.mutex);
        QCOMPARE(items.readers.size(), size_t{1});
        QCOMPARE(items.parsers.size(), size_t{1});
        QVERIFY(*items.readers.begin() != *items.parsers.begin());
        QVERIFY(items.readers.count(std::this_thread::get_id()) == 0 && items.parsers.count(std::this_thread::get_id()) == 0);
    }

    // A collection whose runs may be parsed side by side is parsed on two threads, and the run
    // still gets every item, and every failure, in order.
    void runsParsedSideBySideComeInOrder_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("stripes of 4") << 8;
        QTest::newRow("stripes of 1") << 1;
    }
    void runsParsedSideBySideComeInOrder()
    {
        QFETCH(int, depth);
        ThreadNotingItems items(203, true, {2, 77, 203});
        ReadAhead ahead(items, 203, static_cast<size_t>(depth));
        for (int32_t i = 1; i <= 203; ++i) {
            try {
                QCOMPARE(ahead.Next()->Number(outlook::Prop::Status), i);
                QVERIFY(i != 2 && i != 77 && i != 203);
            } catch (const outlook::Error& error) {
                QCOMPARE(error.Description(), QStringLiteral("item %1 is damaged").arg(i));
            }
        }
        const std::lock_guard<std::mutex> lock(items.mutex);
        QCOMPARE(items.mostAtOnce, 2);
        QCOMPARE(items.readers.size(), size_t{1});
        QCOMPARE(items.parsers.size(), size_t{2});
        QVERIFY(items.parsers.count(*items.readers.begin()) == 0);
    }

    // The counting pass reads ahead the items' dates alone, on every path.
    void datesAreFetchedAsDates_data()
    {
        QTest::addColumn<bool>("ahead");
        QTest::addColumn<bool>("twoThreads");
        QTest::newRow("on the run's thread") << false << false;
        QTest::newRow("one collection") << true << false;
        QTest::newRow("two collections") << true << true;
    }
    void datesAreFetchedAsDates()
    {
        QFETCH(bool, ahead);
        QFETCH(bool, twoThreads);
        CountingItems items(50, {}, ahead);
        CountingItems second(50, {}, ahead);
        ReadAhead reader(items, 50, 4, twoThreads ? &second : nullptr, outlook::Items::Fetch::Dates);
        for (int32_t i = 1; i <= 50; ++i)
            QCOMPARE(reader.Next()->Number(outlook::Prop::Status), i);
        QCOMPARE(items.datesFetched.load() + second.datesFetched.load(), 50);
        QCOMPARE(items.fetched.load() + second.fetched.load(), 50);
    }

    // Large items are read ahead as far as the bytes allow, not as far as the queue holds: a
    // thread that reads holds one stripe of 1 MB items at most while the run has not taken it.
    void largeItemsAreReadAheadOnlyAsFarAsTheBytesAllow_data()
    {
        QTest::addColumn<bool>("twoThreads");
        QTest::newRow("one collection") << false;
        QTest::newRow("two collections") << true;
    }
    void largeItemsAreReadAheadOnlyAsFarAsTheBytesAllow()
    {
        QFETCH(bool, twoThreads);
        constexpr size_t kStripe = ReadAhead::kDepth / 2;
        SizedItems items(1000, 1024 * 1024);
        SizedItems second(1000, 1024 * 1024);
        {
            ReadAhead ahead(items, 1000, ReadAhead::kDepth, twoThreads ? &second : nullptr,
                            outlook::Items::Fetch::Whole, 1024 * 1024);
            QCOMPARE(ahead.Next()->Number(outlook::Prop::Status), 1);
            QCOMPARE(ahead.Next()->Number(outlook::Prop::Status), 2);
            // The readers are waiting by now or will be before their next stripe; the end stops them.
        }
        QVERIFY(items.read.load() + second.read.load() <= static_cast<int>(kStripe * (twoThreads ? 2 : 1)));
    }

    // A stripe larger than all the bytes allowed is still read, whole, when nothing else is
    // held: the run gets every item, in order, on every path.
    void stripesLargerThanTheBytesAllowedStillCome_data()
    {
        QTest::addColumn<bool>("twoThreads");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("one collection") << false << false;
        QTest::newRow("one collection, two parsers") << false << true;
        QTest::newRow("two collections") << true << false;
    }
    void stripesLargerThanTheBytesAllowedStillCome()
    {
        QFETCH(bool, twoThreads);
        QFETCH(bool, sideBySide);
        SizedItems items(203, 1000, sideBySide);
        SizedItems second(203, 1000, sideBySide);
        ReadAhead ahead(items, 203, 8, twoThreads ? &second : nullptr, outlook::Items::Fetch::Whole, 1);
        for (int32_t i = 1; i <= 203; ++i)
            QCOMPARE(ahead.Next()->Number(outlook::Prop::Status), i);
        QCOMPARE(items.read.load() + second.read.load(), 203);
    }

    // A handful of items is read on the run's thread, each when it is asked for: a store of
    // thousands of one-mail folders starts no threads for them.
    void fewItemsStartNoThreads_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("twoCollections");
        QTest::addColumn<bool>("onThreads");
        QTest::newRow("one item") << 1 << true << false;
        QTest::newRow("one fewer than a handful") << ReadAhead::kFewItems - 1 << true << false;
        QTest::newRow("a handful") << ReadAhead::kFewItems << false << true;
        QTest::newRow("a handful, two collections") << ReadAhead::kFewItems << true << true;
    }
    void fewItemsStartNoThreads()
    {
        QFETCH(int, count);
        QFETCH(bool, twoCollections);
        QFETCH(bool, onThreads);
        ThreadNotingItems items(count);
        ThreadNotingItems second(count);
        ReadAhead ahead(items, count, ReadAhead::kDepth, twoCollections ? &second : nullptr);
        QCOMPARE(ahead.ReadsAhead(), onThreads);
        for (int32_t i = 1; i <= count; ++i)
            QCOMPARE(ahead.Next()->Number(outlook::Prop::Status), i);
        std::set<std::thread::id> threads;
        for (ThreadNotingItems* collection : {&items, &second}) {
            const std::lock_guard<std::mutex> lock(collection->mutex);
            threads.insert(collection->readers.begin(), collection->readers.end());
            threads.insert(collection->parsers.begin(), collection->parsers.end());
        }
        QCOMPARE(threads.count(std::this_thread::get_id()), size_t(onThreads ? 0 : 1));
        QCOMPARE(threads.size(), size_t(onThreads ? 2 : 1));
    }

    // Only the items asked for are read, in the order asked, on every path; a failure stays with
    // its item.
    void onlyTheIndexesAskedForAreRead_data()
    {
        QTest::addColumn<bool>("ahead");
        QTest::addColumn<bool>("twoThreads");
        QTest::addColumn<int>("asked");  // every n-th item of 400
        QTest::newRow("on the run's thread") << false << false << 7;
        QTest::newRow("one collection") << true << false << 7;
        QTest::newRow("two collections") << true << true << 3;
        QTest::newRow("a handful of a large folder") << true << true << 100;
    }
    void onlyTheIndexesAskedForAreRead()
    {
        QFETCH(bool, ahead);
        QFETCH(bool, twoThreads);
        QFETCH(int, asked);
        std::vector<int32_t> indexes;
        for (int32_t i = asked; i <= 400; i += asked)
            indexes.push_back(i);
        const int32_t broken = indexes.at(1);
        CountingItems items(400, {broken}, ahead);
        CountingItems second(400, {broken}, ahead);
        ReadAhead reader(items, indexes, 4, twoThreads ? &second : nullptr);
        for (const int32_t i : indexes) {
            if (i == broken)
                QVERIFY_EXCEPTION_THROWN(reader.Next(), outlook::Error);
            else
                QCOMPARE(reader.Next()->Number(outlook::Prop::Status), i);
        }
        QVERIFY_EXCEPTION_THROWN(reader.Next(), outlook::Error);
        std::vector<int32_t> read = items.Indexes();
        const std::vector<int32_t> byTheSecond = second.Indexes();
        QCOMPARE(byTheSecond.empty(), !twoThreads || !reader.ReadsAhead());
        read.insert(read.end(), byTheSecond.begin(), byTheSecond.end());
        std::sort(read.begin(), read.end());
        QCOMPARE(read, indexes);
    }

    // The bound on what is read ahead holds only as far as the real collections tell the bytes
    // of what they read: the whole mails, not their headers. Large mails make the difference.
    void realCollectionsTellTheBytesTheyRead_data()
    {
        QTest::addColumn<QString>("layout");
        for (const char* layout : {"maildir", "mbox", "eml"})
            QTest::newRow(layout) << QString::fromLatin1(layout);
    }
    void realCollectionsTellTheBytesTheyRead()
    {
        QFETCH(QString, layout);
        QTemporaryDir dir;
        const QList<QByteArray> mails{LargeMail(1, 300 * 1024), LargeMail(2, 20), LargeMail(3, 700 * 1024)};
        const qint64 bytes = WriteMailFolder(dir.path(), layout, mails);
        const auto folder = pimdir::OpenPimDirStores({dir.path()})
                                ->SessionFolders()
                                ->Item(1)
                                ->GetFolders()
                                ->Item(QStringLiteral("Mail"));
        QVERIFY(folder);
        const auto items = folder->GetItems();
        QCOMPARE(items->Count(), 3);
        QVERIFY(items->CanReadAhead());
        const auto run = items->ReadItems({1, 2, 3}, outlook::Items::Fetch::Whole);
        QVERIFY2(run->Bytes() >= bytes, qPrintable(QStringLiteral("%1 < %2").arg(run->Bytes()).arg(bytes)));
        QVERIFY2(run->Bytes() <= bytes + 3 * 1024, qPrintable(QStringLiteral("%1 > %2").arg(run->Bytes()).arg(bytes)));
        // One run's bytes are its own mails'.
        const auto last = items->ReadItems({3}, outlook::Items::Fetch::Whole);
        QVERIFY(last->Bytes() >= mails[2].size() && last->Bytes() <= mails[2].size() + 1024);
    }

    void nothingToRead()
    {
        CountingItems items(0);
        ReadAhead ahead(items, 0);
        QVERIFY_EXCEPTION_THROWN(ahead.Next(), outlook::Error);
        QCOMPARE(items.fetched.load(), 0);
    }

private:
    std::optional<test::Watchdog> watchdog_;
};

QTEST_GUILESS_MAIN(TestReadAhead)
#include "tst_readahead.moc"

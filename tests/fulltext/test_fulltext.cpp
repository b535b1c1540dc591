// Full-text search in stored documents against a real server: a PDF with a text layer, a
// scanned JPG and a scanned PDF page, extracted by the background indexer and found through
// the list's selection line.
#include "db/dataset.h"
#include "db/error.h"
#include "db/listquery.h"
#include "documentfixtures.h"
#include "fulltext/extract.h"
#include "fulltext/fold.h"
#include "fulltext/indexer.h"
#include "fulltext/textstore.h"
#include "testdb.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>

using testenv::TestDb;

namespace {

using testenv::scanImage;
using testenv::scanJpg;
using testenv::textPdf;

// A PDF page that is only a picture of the text, as the scan join makes them.
QByteArray scannedPdf(const QStringList& lines)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A6));
        writer.setResolution(300);
        QPainter p(&writer);
        const QImage image = scanImage(lines, 1200);
        p.drawImage(QRect(0, 0, 1200, image.height()), image);
    }
    return data;
}

std::set<int> porCisFound(db::Connection& c, const QString& words)
{
    db::Dataset list(c);
    list.sql() = db::listQueryLines(fulltext::searchCondition(words));
    list.open();
    std::set<int> out;
    for (list.first(); !list.eof(); list.next())
        out.insert(int(list.asInt("por_cis")));
    return out;
}

long long storeDocument(db::Connection& c, int porCis, int typ, const QByteArray& content)
{
    c.executeParams("insert into dokladya (ico, typ, por_cis, popis, obsah) values (?, ?, ?, ?, ?)",
                    {QStringLiteral("12345678"), typ, porCis, QStringLiteral("Faktura"), content});
    return (long long)c.lastInsertId();
}

void addInvoice(TestDb& db, int porCis)
{
    db.exec(QStringLiteral("insert into ledrana (por_cis, druh, ico, nazev, castka) values (%1, 'FP', '12345678', "
                           "'Firma', 100)")
                .arg(porCis));
}

// Runs an indexer to its end while the calling thread's event loop keeps running.
struct IndexRun
{
    int ticks = 0;
    int indexed = -1;
    bool stopped = false;
    QList<QList<QVariant>> progress;
    std::set<long long> documents;
    bool signalsOnCallingThread = true;
    bool workedOnAnotherThread = true;
    bool runningAfterStart = false;
};

IndexRun runIndexer(fulltext::Indexer& indexer, const std::function<void(IndexRun&)>& onDocument = {})
{
    IndexRun run;
    QObject receiver; // lives on the calling thread, as the window does
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++run.ticks; });
    QObject::connect(&indexer, &fulltext::Indexer::progress, &receiver, [&](int done, int total, int left) {
        run.progress.append({done, total, left});
        run.signalsOnCallingThread =
            run.signalsOnCallingThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    QObject::connect(&indexer, &fulltext::Indexer::documentIndexed, &receiver, [&](qint64 id) {
        run.documents.insert(id);
        if (onDocument)
            onDocument(run);
    });
    QObject::connect(
        &indexer, &fulltext::Indexer::documentIndexed, &receiver,
        [&](qint64) {
            run.workedOnAnotherThread =
                run.workedOnAnotherThread && QThread::currentThread() != QCoreApplication::instance()->thread();
        },
        Qt::DirectConnection);
    // Queued to the receiver, so the end is seen however soon it comes.
    QEventLoop loop;
    bool ended = false;
    QString error;
    QObject::connect(&indexer, &fulltext::Indexer::failed, &receiver, [&](const QString& text) { error = text; });
    QObject::connect(&indexer, &fulltext::Indexer::finished, &receiver, [&](int indexed, bool stopped) {
        run.indexed = indexed;
        run.stopped = stopped;
        ended = true;
        loop.quit();
    });
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    timer.start(10);
    indexer.start();
    run.runningAfterStart = indexer.isRunning() && run.documents.empty();
    loop.exec();
    EXPECT_TRUE(ended);
    EXPECT_EQ(error, QString()) << error.toStdString();
    EXPECT_TRUE(indexer.wait(60000));
    return run;
}

} // namespace

TEST(Fold, RemovesDiacriticsCaseAndPunctuation)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Střecha", "strecha"},
        {"ŽLUŤOUČKÝ kůň úpěl ďábelské ódy", "zlutoucky kun upel dabelske ody"},
        {"  Faktura č. 2026/015, 1 500,50 Kč!  ", "faktura c 2026 015 1 500 50 kc"},
        {"\"+-*<>()~@%'", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(fulltext::fold(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    EXPECT_EQ(fulltext::searchWords(QStringLiteral("střecha STRECHA oprava")),
              QStringList({QStringLiteral("strecha"), QStringLiteral("oprava")}));
}

TEST(Extract, ReadsTextLayerAndScans)
{
    const fulltext::Extraction layer = fulltext::extractText(textPdf({QStringLiteral("Oprava: střecha garáže")}));
    EXPECT_EQ(layer.pages, 1);
    EXPECT_EQ(layer.ocrPages, 0);
    EXPECT_TRUE(fulltext::fold(layer.text).contains(QStringLiteral("strecha garaze"))) << layer.text.toStdString();

    const fulltext::Extraction jpg = fulltext::extractText(scanJpg({QStringLiteral("Dodávka cihel")}));
    EXPECT_EQ(jpg.ocrPages, 1);
    EXPECT_TRUE(fulltext::fold(jpg.text).contains(QStringLiteral("cihel"))) << jpg.text.toStdString();

    const fulltext::Extraction scan = fulltext::extractText(scannedPdf({QStringLiteral("Výměna oken")}));
    EXPECT_EQ(scan.ocrPages, 1);
    EXPECT_TRUE(fulltext::fold(scan.text).contains(QStringLiteral("oken"))) << scan.text.toStdString();

    // Nothing legible, and content that is no document at all.
    QByteArray blank;
    QBuffer b(&blank);
    b.open(QIODevice::WriteOnly);
    scanImage({}).save(&b, "JPG");
    const fulltext::Extraction empty = fulltext::extractText(blank);
    EXPECT_TRUE(empty.readable);
    EXPECT_TRUE(empty.text.isEmpty()) << empty.text.toStdString();
    EXPECT_FALSE(fulltext::extractText(QByteArray("%PDF-1.4 broken")).readable);
    EXPECT_FALSE(fulltext::extractText(QByteArray("plain bytes")).readable);
}

struct FulltextTest : ::testing::Test
{
    static TestDb* db;
    static void SetUpTestSuite()
    {
        db = new TestDb(QStringLiteral("ft"));
        fulltext::ensureTextTables(db->admin());
    }
    static void TearDownTestSuite() { delete db; }
    void SetUp() override
    {
        db->clear();
        db->exec("delete from dokladya_text");
        db->exec("delete from dokladya_text_prace");
        conn.setSettings(db->settings());
        conn.open();
    }
    db::Connection conn;
};
TestDb* FulltextTest::db = nullptr;

TEST_F(FulltextTest, IndexerWorksOffTheCallingThreadAndDocumentsAreFoundByTheirWords)
{
    for (int p : {10, 20, 30, 40})
        addInvoice(*db, p);
    storeDocument(conn, 10, 1, textPdf({QStringLiteral("Oprava: střecha garáže"), QStringLiteral("Klempířské práce")}));
    storeDocument(conn, 10, 2, scanJpg({QStringLiteral("Příloha rozpočet")}));
    storeDocument(conn, 20, 1, scanJpg({QStringLiteral("Dodávka cihel"), QStringLiteral("a malty")}));
    storeDocument(conn, 30, 1, scannedPdf({QStringLiteral("Výměna oken"), QStringLiteral("kuchyně")}));

    fulltext::Indexer indexer(db->settings());
    const IndexRun run = runIndexer(indexer);
    EXPECT_EQ(run.indexed, 4);
    EXPECT_FALSE(run.stopped);
    EXPECT_EQ(run.documents.size(), 4u);
    // The calling thread's event loop kept running, and every signal arrived on it.
    EXPECT_GT(run.ticks, 2);
    EXPECT_TRUE(run.signalsOnCallingThread);
    EXPECT_TRUE(run.workedOnAnotherThread);
    EXPECT_TRUE(run.runningAfterStart) << "start() returns at once";
    ASSERT_FALSE(run.progress.isEmpty());
    EXPECT_EQ(run.progress.last(), (QList<QVariant>{4, 4, 0}));
    EXPECT_TRUE(fulltext::pendingDocuments(conn).empty());

    const std::pair<const char*, std::set<int>> searches[] = {
        {"strecha", {10}},      {"střecha", {10}},  {"STŘECHA", {10}},     {"klempir", {10}}, // start of a word
        {"rozpocet", {10}},     {"cihel", {20}},    {"cihel malty", {20}}, {"cihel strecha", {}},
        {"oken kuchyne", {30}}, {"neexistuje", {}},
    };
    for (const auto& [words, expected] : searches)
        EXPECT_EQ(porCisFound(conn, QString::fromUtf8(words)), expected) << words;
}

TEST_F(FulltextTest, SearchTextIsQuotedAndOperatorsAreWords)
{
    addInvoice(*db, 1);
    for (const char* words : {"\"; drop table ledrana; --", "100% \\\"+-<>()~*@", "o'brien"})
        EXPECT_NO_THROW(porCisFound(conn, QString::fromUtf8(words))) << words;
    EXPECT_EQ(fulltext::searchCondition(QStringLiteral(" \"*+- ")), QString());
    EXPECT_EQ(db->scalar("select count(*) from ledrana").toInt(), 1);
}

TEST_F(FulltextTest, ReplacedAndDeletedDocumentsAreReindexedOrDropped)
{
    addInvoice(*db, 50);
    addInvoice(*db, 60);
    const long long first = storeDocument(conn, 50, 1, textPdf({QStringLiteral("Původní nabídka")}));
    storeDocument(conn, 60, 1, textPdf({QStringLiteral("Pronájem lešení")}));
    fulltext::Indexer indexer(db->settings());
    runIndexer(indexer);
    ASSERT_EQ(porCisFound(conn, "puvodni"), std::set<int>{50});

    // The store replaces a document by a new row of the same key.
    conn.execute(QStringLiteral("delete from dokladya where id = %1").arg(first));
    storeDocument(conn, 50, 1, textPdf({QStringLiteral("Opravená nabídka")}));
    EXPECT_EQ(porCisFound(conn, "puvodni"), std::set<int>()) << "text of a removed document is not found";
    ASSERT_EQ(fulltext::pendingDocuments(conn).size(), 1u);
    const IndexRun again = runIndexer(indexer);
    EXPECT_EQ(again.indexed, 1);
    EXPECT_EQ(porCisFound(conn, "opravena nabidka"), std::set<int>{50});

    conn.execute("delete from dokladya where por_cis = 60");
    runIndexer(indexer);
    EXPECT_EQ(porCisFound(conn, "leseni"), std::set<int>());
    EXPECT_EQ(db->scalar("select count(*) from dokladya_text where por_cis = 60").toInt(), 0);
}

TEST_F(FulltextTest, ClaimsKeepOtherIndexersAwayUntilTheLeaseEnds)
{
    const QString a = QStringLiteral("stanice-a"), b = QStringLiteral("stanice-b");
    EXPECT_TRUE(fulltext::claimDocument(conn, 1, a, 600));
    EXPECT_FALSE(fulltext::claimDocument(conn, 1, b, 600));
    EXPECT_TRUE(fulltext::claimDocument(conn, 1, a, 600)) << "the holder renews its own claim";
    fulltext::releaseDocument(conn, 1, b); // not b's to give up
    EXPECT_FALSE(fulltext::claimDocument(conn, 1, b, 600));

    db->exec("update dokladya_text_prace set plati_do = now() - interval 1 second where doklad_id = 1");
    EXPECT_TRUE(fulltext::claimDocument(conn, 1, b, 600)) << "a lapsed lease is taken over";
    EXPECT_FALSE(fulltext::claimDocument(conn, 1, a, 600));
    fulltext::releaseDocument(conn, 1, b);
    EXPECT_TRUE(fulltext::claimDocument(conn, 1, a, 600));
}

TEST_F(FulltextTest, TwoIndexersNeverIndexTheSameDocument)
{
    std::set<long long> all;
    for (int p = 1; p <= 6; ++p) {
        addInvoice(*db, p);
        all.insert(storeDocument(conn, p, 1, scanJpg({QStringLiteral("Doklad číslo %1").arg(p)})));
    }
    fulltext::Indexer first(db->settings()), second(db->settings());
    ASSERT_NE(first.holder(), second.holder());
    std::mutex lock;
    std::vector<std::pair<int, long long>> seen; // indexer, document, in the order taken
    for (const auto& [indexer, n] : {std::pair{&first, 1}, std::pair{&second, 2}}) {
        // Direct connections: recorded on the worker threads as each document is done.
        QObject::connect(
            indexer, &fulltext::Indexer::documentIndexed, indexer,
            [&, n](qint64 id) {
                std::lock_guard g(lock);
                seen.emplace_back(n, id);
            },
            Qt::DirectConnection);
    }
    first.start();
    second.start();
    ASSERT_TRUE(first.wait(300000));
    ASSERT_TRUE(second.wait(300000));

    std::set<long long> union_;
    for (const auto& [n, id] : seen)
        EXPECT_TRUE(union_.insert(id).second) << "document " << id << " indexed twice";
    EXPECT_EQ(union_, all);
    EXPECT_EQ(db->scalar("select count(*) from dokladya_text_prace").toInt(), 0) << "claims are given up";
}

TEST_F(FulltextTest, StoppedIndexerResumesWhereItStopped)
{
    for (int p = 1; p <= 4; ++p) {
        addInvoice(*db, p);
        storeDocument(conn, p, 1, scanJpg({QStringLiteral("Stavba %1").arg(p)}));
    }
    fulltext::Indexer indexer(db->settings());
    const IndexRun stopped = runIndexer(indexer, [&](IndexRun&) { indexer.stop(); });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_GE(stopped.indexed, 1);
    const size_t left = fulltext::pendingDocuments(conn).size();
    EXPECT_EQ(left, size_t(4 - stopped.indexed));
    ASSERT_GT(left, 0u);

    const IndexRun resumed = runIndexer(indexer);
    EXPECT_FALSE(resumed.stopped);
    EXPECT_EQ(resumed.indexed, int(left));
    EXPECT_TRUE(fulltext::pendingDocuments(conn).empty());
    EXPECT_EQ(porCisFound(conn, "stavba"), (std::set<int>{1, 2, 3, 4}));
}

TEST_F(FulltextTest, DocumentStoredDuringARunIsTakenInTheSameRun)
{
    addInvoice(*db, 1);
    addInvoice(*db, 2);
    storeDocument(conn, 1, 1, scanJpg({QStringLiteral("První doklad")}));
    fulltext::Indexer indexer(db->settings());
    bool stored = false;
    const IndexRun run = runIndexer(indexer, [&](IndexRun&) {
        if (stored)
            return;
        stored = true;
        storeDocument(conn, 2, 1, textPdf({QStringLiteral("Druhý doklad")}));
        indexer.start(); // as the document window does after a store
    });
    // Taken by this run, or by one start() began when the run had just ended: either way
    // without anyone starting the indexer again.
    EXPECT_TRUE(stored);
    EXPECT_GE(run.indexed, 1);
    EXPECT_TRUE(fulltext::pendingDocuments(conn).empty());
    EXPECT_EQ(porCisFound(conn, "druhy"), std::set<int>{2});
}

TEST_F(FulltextTest, UnreachableServerIsReportedAndEndsTheWorker)
{
    db::Settings wrong = db->settings();
    wrong.password = QStringLiteral("nesprávné heslo");
    wrong.user = QStringLiteral("nikdo");
    fulltext::Indexer indexer(wrong);
    QSignalSpy failed(&indexer, &fulltext::Indexer::failed);
    QSignalSpy finished(&indexer, &fulltext::Indexer::finished);
    indexer.start();
    ASSERT_TRUE(indexer.wait(60000));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.first().first().toString().startsWith(QStringLiteral("SQL chyba: ")))
        << failed.first().first().toString().toStdString();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().toInt(), 0);
}

// Values that look like statement text or placeholders go through every statement-building
// path of the record logic and come back as typed.
#include "base/formats.h"
#include "db/dataset.h"
#include "db/listquery.h"
#include "documents/docstore.h"
#include "entry/allocation.h"
#include "entry/checks.h"
#include "entry/claims.h"
#include "entry/records.h"
#include "list/selection.h"
#include "printing/printtable.h"
#include "testdb.h"
#include "testenv.h"

#include <QFile>

#include <gtest/gtest.h>

using testenv::TestDb;

namespace {

// Placeholders of a statement template, quotes, backslashes (also the last character).
const QStringList kNasty = {QStringLiteral("%1 %2 %3"), QStringLiteral("%3"),       QStringLiteral("Sleva 5%1"),
                            QStringLiteral("\""),       QStringLiteral("'"),        QStringLiteral("\\"),
                            QStringLiteral("a\\"),      QStringLiteral("x'\" %2\\")};
const QDate kToday(2026, 3, 9);

struct StatementTest : ::testing::Test
{
    static inline TestDb* db = nullptr;
    static void SetUpTestSuite() { db = new TestDb(QStringLiteral("stmt")); }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        db->clear();
        db->exec(QStringLiteral("delete from ledrana_zamky"));
        conn.setSettings(db->settings());
        conn.open();
    }
    // The values of one row, read with parameters only.
    QVariantList row(const QString& table, const QString& columns, long long id)
    {
        db::Dataset d(db->admin());
        d.setSql(QStringLiteral("select ") + columns + QStringLiteral(" from ") + table +
                 QStringLiteral(" where id = ") + QString::number(id));
        d.open();
        EXPECT_EQ(d.recordCount(), 1);
        return d.isEmpty() ? QVariantList() : entry::rowValues(d);
    }
    long long insert(const QString& druh, int cislo, const QString& ico, const QString& cisFak, const QString& text,
                     const QString& nazev)
    {
        db->admin().executeParams(QStringLiteral("insert into ledrana (por_cis, druh, cislo, ico, cis_fak, d_text, "
                                                 "nazev, castka, datum) values (5, ?, ?, ?, ?, ?, ?, 10, ?)"),
                                  {druh, cislo, ico, cisFak, text, nazev, kToday});
        return db->admin().lastInsertId();
    }
    db::Connection conn;
};

TEST_F(StatementTest, SavedRecordKeepsTheValuesAndFindsTheTakenNumberOfItsKind)
{
    for (const QString& v : kNasty) {
        SCOPED_TRACE(v.toStdString());
        db->clear();
        const QString kind = v.left(2);
        // An older record of the same kind already has number 41.
        insert(kind, 41, QStringLiteral("1"), QStringLiteral("1"), QString(), QStringLiteral("older"));

        const entry::Allocation a = entry::allocateRecord(conn, v, kToday);
        db::Dataset q(conn);
        q.setSql(QStringLiteral("select * from ledrana where id = ") + QString::number(a.id));
        q.open();
        const QVariantList loaded = entry::rowValues(q);
        q.edit();
        q.setValue(QStringLiteral("druh"), kind);
        q.setValue(QStringLiteral("cislo"), 41);
        for (const char* column : {"ico", "cis_fak", "d_text", "nazev"})
            q.setValue(QLatin1String(column), v);
        q.setValue(QStringLiteral("castka"), QStringLiteral("12,5"));
        // The kind check handed out 41 in this entry.
        const entry::SaveOutcome out =
            entry::saveRecord(conn, v, q, entry::EntrySession{loaded, true, 41, kind}, "150001", "150001", kToday);

        EXPECT_TRUE(out.renumbered);
        EXPECT_EQ(out.cislo, 42);
        EXPECT_EQ(row(QStringLiteral("ledrana"), QStringLiteral("druh, cislo, ico, cis_fak, d_text, nazev"), a.id),
                  (QVariantList{kind, 42, v, v, v, v}));
        // The panel's hold under that holder name is gone.
        EXPECT_EQ(db->scalar("select count(*) from ledrana_zamky where drzitel is not null").toInt(), 0);
    }
}

TEST_F(StatementTest, ChecksFindTheRowsHoldingTheValues)
{
    for (const QString& v : kNasty) {
        SCOPED_TRACE(v.toStdString());
        db->clear();
        const long long id = insert(v.left(2), 7, v, v, v, v + QStringLiteral(" s.r.o."));
        EXPECT_TRUE(entry::invoiceNumberExists(conn, v, v, 0));
        EXPECT_FALSE(entry::invoiceNumberExists(conn, v, v, id));
        EXPECT_TRUE(entry::textUsedElsewhere(conn, v, 0));
        EXPECT_FALSE(entry::textUsedElsewhere(conn, v, id));
        EXPECT_EQ(entry::newestName(conn, v), v + QStringLiteral(" s.r.o."));
        EXPECT_EQ(entry::numberInKind(conn, v.left(2), "150001", "150001"), 8);
    }
}

TEST_F(StatementTest, HoldsOfAHolderNameAreFoundAndReleased)
{
    for (const QString& v : kNasty) {
        SCOPED_TRACE(v.toStdString());
        db->clear();
        db->exec(QStringLiteral("delete from ledrana_zamky"));
        const entry::Allocation a = entry::allocateRecord(conn, v, kToday);
        EXPECT_TRUE(entry::heldByOther(conn, QStringLiteral("other"), a.id));
        EXPECT_FALSE(entry::heldByOther(conn, v, a.id));
        EXPECT_TRUE(entry::renewHold(conn, v));
        entry::releaseHolds(conn, v);
        EXPECT_FALSE(entry::heldByOther(conn, QStringLiteral("other"), a.id));
    }
}

TEST_F(StatementTest, StoredDocumentKeepsItsTextsAndListSelectionFindsTheInvoice)
{
    const QString file = testenv::tmpDir() + QStringLiteral("/doc.pdf");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n%%EOF\n");
    }
    for (const QString& v : kNasty) {
        SCOPED_TRACE(v.toStdString());
        db->clear();
        const long long invoiceId = insert(QStringLiteral("FP"), 1, v, v, QString(), v);

        db::Dataset work(conn);
        documents::storeDocument(work, {v, QStringLiteral("5"), v}, {1, v, v, v}, file);
        const long long docId = db->scalar("select max(id) from dokladya").toLongLong();
        EXPECT_EQ(
            row(QStringLiteral("dokladya"), QStringLiteral("ico, popis, cislodokladu, objednavka, por_cis"), docId),
            (QVariantList{v, v, v, v, 5}));

        // The list narrowed to the invoice's IČO shows it, with its document mark.
        db::Dataset list(conn);
        list.sql() = db::listQueryLines();
        list.open();
        ASSERT_EQ(list.recordCount(), 1);
        list.sql() = db::listQueryLines(list::selectionCondition(list, QStringLiteral("ico"), db::FieldKind::Text));
        list.open();
        ASSERT_EQ(list.recordCount(), 1);
        EXPECT_EQ(list.asString(QStringLiteral("ico")), v);
        EXPECT_EQ(list.asString(QStringLiteral("typ")), QStringLiteral("D"));

        // The print table of that list, marked with a one-character mark.
        const QString mark = v.right(1);
        printing::buildPrintTable(conn, list.sql(), mark);
        EXPECT_EQ(conn.scalar(QStringLiteral("select concat(textm1, '|', ico) from _protisk where id = ") +
                              QString::number(invoiceId))
                      .toString(),
                  mark + QLatin1Char('|') + v);
    }
}

TEST_F(StatementTest, DeleteMarkNamesTheFormerIco)
{
    for (const QString& v : kNasty) {
        SCOPED_TRACE(v.toStdString());
        db->clear();
        const long long id = insert(QStringLiteral("FP"), 1, v, v, QString(), QStringLiteral("Firma"));
        db::Dataset list(conn);
        list.setSql(QStringLiteral("select * from ledrana where id = ") + QString::number(id));
        list.open();
        entry::markDeleted(list, kToday);
        EXPECT_EQ(
            row(QStringLiteral("ledrana"), QStringLiteral("nazev, ico"), id),
            (QVariantList{QStringLiteral("Výmaz dne: ") + base::formatShortDate(kToday) + QStringLiteral(" IČO: ") + v,
                          QString()}));
    }
}

} // namespace

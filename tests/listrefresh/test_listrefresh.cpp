// The list brought up to date by reading only what changed: changes made by another
// connection that knows nothing of the tracking show after refresh(), and the list is then
// the one a full re-read gives (rows, marks, order, current row). Also the connection that
// moves document bytes, and the print table filled from the list.
#include "db/changes.h"
#include "db/dataset.h"
#include "db/listquery.h"
#include "printing/printtable.h"
#include "testdb.h"

#include <gtest/gtest.h>

#include <functional>

using testenv::TestDb;

namespace {

struct Row
{
    long long id;
    long long porCis;
    QString nazev, ico, zapl, typ;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const db::Dataset& list)
{
    std::vector<Row> out;
    const int id = list.fieldIndex("id"), por = list.fieldIndex("por_cis"), nazev = list.fieldIndex("nazev"),
              ico = list.fieldIndex("ico"), zapl = list.fieldIndex("ZAPL"), typ = list.fieldIndex("typ");
    for (int r = 0; r < list.recordCount(); ++r)
        out.push_back({list.valueAt(r, id).toLongLong(), list.valueAt(r, por).toLongLong(),
                       list.valueAt(r, nazev).toString(), list.valueAt(r, ico).toString(),
                       list.valueAt(r, zapl).toString(), list.valueAt(r, typ).toString()});
    return out;
}

std::string describe(const std::vector<Row>& list)
{
    std::string s;
    for (const Row& r : list)
        s += QStringLiteral("%1/%2/%3/%4/%5%6 ")
                 .arg(r.id)
                 .arg(r.porCis)
                 .arg(r.nazev, r.ico, r.zapl, r.typ)
                 .toStdString();
    return s;
}

struct Change
{
    const char* name;
    std::function<void(db::Connection&)> make;
    bool merged; // read as changes only; false: the change record sends it to a full re-read
};

const Change kChanges[] = {
    {"update renames an invoice",
     [](db::Connection& c) { c.execute("update ledrana set nazev = 'Aaa první' where id = 4"); }, true},
    {"update pays an invoice",
     [](db::Connection& c) { c.execute("update ledrana set zaplaceno = castka where id = 2"); }, true},
    {"insert of a new invoice",
     [](db::Connection& c) {
         c.execute("insert into ledrana (por_cis, ico, nazev, castka, zaplaceno) values (60, '111', 'Čedok', 5, 5)");
     },
     true},
    {"copy through a temporary table keeps the source's stamp in the copied columns",
     [](db::Connection& c) {
         c.execute("create temporary table _kopie select * from ledrana where id = 3");
         c.execute("update _kopie set id = 0, por_cis = 70, nazev = 'Kopie'");
         c.execute("insert into ledrana select * from _kopie");
         c.execute("drop temporary table _kopie");
     },
     true},
    {"a document added",
     [](db::Connection& c) { c.execute("insert into dokladya (ico, typ, por_cis) values ('9', 1, 20)"); }, true},
    {"a document deleted", [](db::Connection& c) { c.execute("delete from dokladya where por_cis = 10"); }, true},
    {"a second row with a listed register number stays hidden",
     [](db::Connection& c) {
         c.execute("insert into ledrana (por_cis, ico, nazev, castka) values (30, '111', 'Duplikát', 1)");
     },
     true},
    {"the listed row of a shared register number renumbered shows the other one",
     [](db::Connection& c) {
         c.execute("insert into ledrana (id, por_cis, ico, nazev, castka) values (9, 50, '111', 'Druhý', 1)");
         c.execute("update ledrana set por_cis = 80 where id = 5");
     },
     true},
    {"an invoice moved out of and another into the selection",
     [](db::Connection& c) {
         c.execute("update ledrana set ico = '222' where id = 1");
         c.execute("update ledrana set ico = '111' where id = 6");
     },
     true},
    {"an invoice deleted", [](db::Connection& c) { c.execute("delete from ledrana where id = 3"); }, false},
};

struct Case
{
    const char* sortKeys;
    const char* selection;
};

class ListRefresh : public ::testing::TestWithParam<Case>
{
};

TEST_P(ListRefresh, ChangesOfAnotherConnectionShowAsAfterAFullRead)
{
    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.name);
        TestDb db(QStringLiteral("refresh"));
        db::Connection mine, other;
        mine.setSettings(db.settings());
        other.setSettings(db.settings());
        mine.open();
        other.open();
        ASSERT_TRUE(db::changes::ensure(mine));
        ASSERT_TRUE(db::changes::ensure(mine)); // a second time finds everything in place
        other.execute("insert into ledrana (id, por_cis, ico, nazev, castka, zaplaceno) values "
                      "(1, 10, '111', 'Účetní', 100, 0), (2, 20, '111', 'Zedník', 200, 0), "
                      "(3, 30, '111', 'Beton', 300, 300), (4, 40, '111', 'Řezník', 400, 0), "
                      "(5, 50, '111', 'Cihla', 500, 0), (6, 55, '333', 'Mimo', 1, 0)");
        other.execute("insert into dokladya (ico, typ, por_cis) values ('111', 1, 10), ('111', 2, 10)");
        // Made an hour ago: only what the case changes is within the window a refresh reads.
        other.execute("update ledrana set zmena = now(6) - interval 1 hour");
        other.execute("update ledrana_zmeny set zmena = now(6) - interval 1 hour");

        const QString selection = QString::fromUtf8(GetParam().selection);
        db::Dataset list(mine);
        list.setChangeTracking(true);
        list.sql() = db::listQueryLines(selection);
        list.setSortKeys(QString::fromUtf8(GetParam().sortKeys));
        list.open();
        ASSERT_TRUE(list.locate("id", 4));

        change.make(other);
        EXPECT_EQ(list.refresh(), change.merged);

        db::Dataset fresh(mine);
        fresh.sql() = db::listQueryLines(selection);
        fresh.setSortKeys(QString::fromUtf8(GetParam().sortKeys));
        fresh.open();
        EXPECT_EQ(rows(list), rows(fresh)) << describe(rows(list)) << "\nfull read: " << describe(rows(fresh));
        EXPECT_EQ(list.asInt("id"), 4); // the current row stays on its invoice
        // Nothing new: the next refresh changes nothing (a deletion keeps sending it to a full
        // read while it is in the window read again).
        const auto before = rows(list);
        EXPECT_EQ(list.refresh(), change.merged);
        EXPECT_EQ(rows(list), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Orderings, ListRefresh,
                         ::testing::Values(Case{"", ""}, Case{"nazev", ""}, Case{"ico, por_cis", ""},
                                           Case{"nazev", "where ledrana.ico = \"111\""},
                                           Case{"", "where (dokladya.typ is null)"}));

TEST(ListRefreshFallback, WithoutTrackingOnTheServerOrTheListTheListIsReadWhole)
{
    for (const bool tracking : {false, true}) {
        SCOPED_TRACE(tracking ? "tracking asked for, none on the server" : "no tracking");
        TestDb db(QStringLiteral("refresh"));
        db::Connection mine;
        mine.setSettings(db.settings());
        mine.open();
        mine.execute("insert into ledrana (id, por_cis, nazev, castka) values (1, 10, 'A', 1), (2, 20, 'B', 2)");
        db::Dataset list(mine);
        list.setChangeTracking(tracking);
        list.sql() = db::listQueryLines();
        list.open();
        list.moveTo(1);
        mine.execute("insert into ledrana (id, por_cis, nazev, castka) values (3, 5, 'C', 3)");
        EXPECT_FALSE(list.refresh());
        ASSERT_EQ(list.recordCount(), 3);
        EXPECT_EQ(list.asInt("id"), 2);
    }
}

TEST(DocumentConnection, MovesBytesUncompressedOnTheSameDatabaseOpenedOnDemand)
{
    TestDb db(QStringLiteral("refresh"));
    db::Connection main;
    main.setSettings(db.settings());
    main.open();
    db::Connection& documents = main.documents();
    EXPECT_FALSE(documents.isOpen());
    const auto compression = [](db::Connection& c) {
        db::Dataset status(c);
        status.sql() << QStringLiteral("show session status like 'Compression'");
        status.open();
        return status.asString(QStringLiteral("Value"));
    };
    EXPECT_EQ(compression(main), QStringLiteral("ON"));
    EXPECT_EQ(compression(documents), QStringLiteral("OFF"));
    QByteArray bytes(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 3);
    documents.executeParams(QStringLiteral("insert into dokladya (ico, typ, por_cis, obsah) values ('1', 1, 5, ?)"),
                            {bytes});
    db::Dataset back(main);
    back.sql() << QStringLiteral("select obsah from dokladya where por_cis = 5");
    back.open();
    EXPECT_TRUE(back.asBytes(QStringLiteral("obsah")) == bytes);
    main.close();
    EXPECT_FALSE(documents.isOpen());
}

TEST(PrintTable, AListTooBigForTheSessionsMemoryTablesIsPrintedWhole)
{
    TestDb db(QStringLiteral("refresh"));
    db::Connection c;
    c.setSettings(db.settings());
    c.open();
    c.execute("insert into ledrana (por_cis, nazev, castka) select seq, concat('Firma ', seq), seq from seq_1_to_3000");
    c.execute("insert into dokladya (ico, typ, por_cis) values ('1', 1, 7)");
    for (const char* limit : {"268435456", "16384"}) {
        SCOPED_TRACE(limit);
        c.execute(QStringLiteral("set session max_heap_table_size = %1").arg(QLatin1String(limit)));
        printing::buildPrintTable(c, db::listQueryLines(), QStringLiteral("A"));
        EXPECT_EQ(c.scalar("select count(*) from _protisk where textm1 = 'A'").toInt(), 3000);
        EXPECT_EQ(c.scalar("select group_concat(typ order by por_cis separator '') from _protisk where por_cis < 9")
                      .toString(),
                  QStringLiteral("D"));
    }
}

} // namespace

// The record operations with the connection broken at each of their commands in turn: the
// tables hold the whole operation or none of it, a failure is raised, and the next operation
// on the same connection works. Also: a workstation holding the numbering, and a server
// whose mode takes id 0 literally.
#include "app/gridcolumn.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/listquery.h"
#include "db/sqltext.h"
#include "documents/docstore.h"
#include "entry/allocation.h"
#include "entry/records.h"
#include "faultproxy.h"
#include "list/listexport.h"
#include "printing/printtable.h"
#include "testdb.h"
#include "testenv.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using testenv::FaultProxy;
using testenv::TestDb;

namespace {

const QDate kToday(2026, 3, 9);
const QString kMe = QStringLiteral("ws-me");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct FaultTest : ::testing::Test
{
    static inline TestDb* db = nullptr;
    static void SetUpTestSuite() { db = new TestDb(QStringLiteral("faults")); }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        proxy = std::make_unique<FaultProxy>(db->settings());
        conn.setSettings(proxy->settings());
        conn.open();
        docFile = testenv::tmpDir() + QStringLiteral("/scan.pdf");
        QFile f(docFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("%PDF-1.4\n% new scan\n%%EOF\n");
    }
    void TearDown() override
    {
        conn.close();
        proxy.reset();
    }

    // A small register: two invoices (one with a document), one unfilled row.
    void resetTables()
    {
        db->clear();
        db->exec(QStringLiteral("delete from ledrana_zamky"));
        db->exec(QStringLiteral(
            "insert into ledrana (id, por_cis, druh, cislo, datum, ico, nazev, cis_fak, castka, zaplaceno) values "
            "(1, 2600001, 'FP', 1, '2026-03-01', '111', 'Alfa', 'A-1', 100, 0), "
            "(2, 2600002, 'FV', 7, '2026-03-02', '222', 'Beta', '7', 250.5, 250.5), "
            "(3, 0, NULL, NULL, '2026-03-03', '', NULL, NULL, 0, NULL)"));
        db->admin().executeParams(QStringLiteral("insert into dokladya (ico, typ, popis, por_cis, obsah) "
                                                 "values ('111', 1, 'Faktura', 2600001, ?)"),
                                  {QByteArray("%PDF-1.4\n% old\n%%EOF\n")});
    }

    // Every row of both tables without the server-given ids, in a stable order.
    QStringList tables()
    {
        QStringList out;
        for (const char* table : {"ledrana", "dokladya"}) {
            db::Dataset columns(db->admin());
            columns.setSql(QStringLiteral("show columns from ") + QLatin1String(table));
            columns.open();
            QStringList parts;
            for (int r = 0; r < columns.recordCount(); ++r) {
                const QString name = columns.valueAt(r, columns.requireField(QStringLiteral("Field"))).toString();
                if (name != QLatin1String("id"))
                    parts << QStringLiteral("ifnull(hex(") + db::identifier(name) + QStringLiteral("), '-')");
            }
            db::Dataset rows(db->admin());
            rows.setSql(QStringLiteral("select concat_ws('|', ") + parts.join(QStringLiteral(", ")) +
                        QStringLiteral(") as r from ") + QLatin1String(table) + QStringLiteral(" order by r"));
            rows.open();
            for (int r = 0; r < rows.recordCount(); ++r)
                out << QLatin1String(table) + QLatin1Char(' ') + rows.valueAt(r, 0).toString();
        }
        return out;
    }

    struct Operation
    {
        const char* name;
        // Runs the operation as the window does; returns what it produced outside the tables
        // (rows read, a file), empty when it produces nothing else.
        std::function<QByteArray(FaultTest&)> run;
    };

    std::vector<Operation> operations()
    {
        return {
            {"save",
             [](FaultTest& t) {
                 db::Dataset q(t.conn);
                 q.setSql(QStringLiteral("select * from ledrana where id = 3"));
                 q.open();
                 const QVariantList loaded = entry::rowValues(q);
                 q.edit();
                 q.setValue(QStringLiteral("druh"), QStringLiteral("FP"));
                 q.setValue(QStringLiteral("ico"), QStringLiteral("333"));
                 q.setValue(QStringLiteral("nazev"), QStringLiteral("Gama"));
                 q.setValue(QStringLiteral("cis_fak"), QStringLiteral("G-1"));
                 q.setValue(QStringLiteral("castka"), QStringLiteral("99,5"));
                 entry::saveRecord(t.conn, kMe, q, entry::EntrySession{loaded, true, {}, {}}, "260000", "260000",
                                   kToday);
                 return QByteArray();
             }},
            {"allocation",
             [](FaultTest& t) {
                 // Takes the unfilled row 3 and numbers it.
                 const entry::Allocation a = entry::allocateRecord(t.conn, kMe, kToday);
                 return QByteArray::number(a.porCis);
             }},
            {"copy",
             [](FaultTest& t) {
                 entry::copyRecord(t.conn, 2, kToday);
                 return QByteArray();
             }},
            {"delete mark",
             [](FaultTest& t) {
                 db::Dataset list(t.conn);
                 list.setSql(QStringLiteral("select * from ledrana where id = 1"));
                 list.open();
                 entry::markDeleted(list, kToday);
                 return QByteArray();
             }},
            {"document store",
             [](FaultTest& t) {
                 db::Dataset work(t.conn);
                 documents::storeDocument(work, {QStringLiteral("111"), QStringLiteral("2600001"), QString()},
                                          {1, QStringLiteral("Faktura"), QString(), QString()}, t.docFile);
                 return QByteArray();
             }},
            {"cover sheet print table",
             [](FaultTest& t) {
                 printing::buildPrintTable(t.conn, db::listQueryLines(), QStringLiteral("N"));
                 printing::markPrintRows(t.conn, {1, 2});
                 db::Dataset print(t.conn);
                 print.setSql(QStringLiteral("select id, nazev from _protisk where textm1 = \"A\" order by id"));
                 print.open();
                 QByteArray out;
                 for (int r = 0; r < print.recordCount(); ++r)
                     out +=
                         print.valueAt(r, 0).toString().toUtf8() + ' ' + print.valueAt(r, 1).toString().toUtf8() + '\n';
                 return out;
             }},
            {"export",
             [](FaultTest& t) {
                 db::Dataset list(t.conn);
                 list.sql() = db::listQueryLines();
                 list.open();
                 const QString path = testenv::tmpDir() + QStringLiteral("/list.xls");
                 QFile::remove(path);
                 QList<app::GridColumn> columns(3);
                 columns[0].field = QStringLiteral("por_cis");
                 columns[0].title = QStringLiteral("Pořadí");
                 columns[1].field = QStringLiteral("nazev");
                 columns[1].title = QStringLiteral("Název");
                 columns[2].field = QStringLiteral("castka");
                 columns[2].title = QStringLiteral("Částka");
                 QString error;
                 if (!list::exportList(list, columns, path, &error))
                     throw std::runtime_error(error.toStdString());
                 return readAll(path);
             }},
        };
    }

    std::unique_ptr<FaultProxy> proxy;
    db::Connection conn;
    QString docFile;
};

TEST_F(FaultTest, OperationCutAtEachCommandIsWholeOrNoneAndTheNextOneWorks)
{
    for (const Operation& op : operations()) {
        SCOPED_TRACE(op.name);
        resetTables();
        const QStringList none = tables();
        proxy->resetCount();
        const QByteArray produced = op.run(*this);
        const int commands = proxy->commands();
        const QStringList whole = tables();
        ASSERT_GT(commands, 0);

        for (const FaultProxy::Fault fault : {FaultProxy::Fault::CutBefore, FaultProxy::Fault::CutAfter}) {
            for (int at = 1; at <= commands; ++at) {
                SCOPED_TRACE(std::string(fault == FaultProxy::Fault::CutBefore ? "cut before" : "cut after") +
                             " command " + std::to_string(at) + " of " + std::to_string(commands));
                resetTables();
                proxy->arm(fault, at);
                bool failed = false;
                QByteArray result;
                try {
                    result = op.run(*this);
                } catch (const db::Error&) {
                    failed = true;
                }
                proxy->disarm();
                ASSERT_TRUE(proxy->fired());
                const QStringList after = tables();
                if (failed) {
                    EXPECT_TRUE(after == none || after == whole) << after.join('\n').toStdString();
                } else {
                    // Went through on a new session: then it is done, and done once.
                    EXPECT_EQ(after, whole);
                    EXPECT_EQ(result, produced);
                }

                // The next action on the same connection, without a restart.
                resetTables();
                EXPECT_EQ(op.run(*this), produced);
                EXPECT_EQ(tables(), whole);
            }
        }
    }
}

TEST_F(FaultTest, NumberingHeldByADeadWorkstationIsReportedWithinSeconds)
{
    resetTables();
    db::Connection other;
    other.setSettings(db->settings());
    other.open();
    other.execute(QStringLiteral("start transaction"));
    other.execute(QStringLiteral("insert into ledrana_zamky (klic, zapis) values ('poradi', 1) "
                                 "on duplicate key update zapis = zapis + 1"));
    const QStringList before = tables();
    try {
        entry::allocateRecord(conn, kMe, kToday);
        ADD_FAILURE() << "allocation passed while another workstation holds the numbering";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), 1205u);
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("POZOR - číselnou řadu právě drží jiná pracovní stanice")))
            << e.text().toStdString();
    }
    EXPECT_EQ(tables(), before);
    // The short wait was for the numbering only.
    EXPECT_EQ(conn.scalar("select @@session.innodb_lock_wait_timeout").toInt(),
              conn.scalar("select @@global.innodb_lock_wait_timeout").toInt());

    other.execute(QStringLiteral("rollback"));
    EXPECT_EQ(entry::allocateRecord(conn, kMe, kToday).porCis, 2600003);
}

TEST_F(FaultTest, NumberingRunsWithItsSessionSettingsAlsoWhenTheSessionIsReplaced)
{
    resetTables();
    // The connection drops just before the transaction starts (after the two settings): the
    // transaction starts in a new session, which must get them as well.
    proxy->arm(FaultProxy::Fault::CutBefore, 3);
    const entry::Allocation a = entry::allocateRecord(conn, kMe, kToday);
    EXPECT_TRUE(proxy->fired());
    EXPECT_EQ(a.porCis, 2600003);
    EXPECT_EQ(conn.scalar("select @@session.tx_isolation").toString(), QStringLiteral("READ-COMMITTED"));
}

TEST_F(FaultTest, CopiesAndDocumentsGetTheirOwnIdsWhenTheServerTakesZeroLiterally)
{
    resetTables();
    const testenv::GlobalSqlModeRestore restore;
    db->exec(QStringLiteral("set global sql_mode = concat(@@global.sql_mode, ',NO_AUTO_VALUE_ON_ZERO')"));
    conn.close();
    conn.open();

    const long long first = entry::copyRecord(conn, 2, kToday);
    const long long second = entry::copyRecord(conn, 2, kToday);
    EXPECT_GT(first, 3);
    EXPECT_GT(second, first);
    EXPECT_EQ(db->scalar("select count(*) from ledrana where nazev = 'Beta'").toInt(), 3);

    db::Dataset work(conn);
    for (int typ : {1, 2})
        documents::storeDocument(work, {QStringLiteral("222"), QStringLiteral("2600002"), QString()},
                                 {typ, QStringLiteral("Doklad"), QString(), QString()}, docFile);
    EXPECT_EQ(db->scalar("select count(*) from dokladya where ico = '222' and id > 0").toInt(), 2);
}

} // namespace

// The connection when the server drops it, hangs, or runs in other modes: a read goes on in a
// new session, a write is reported (never run twice), a transaction is never half committed.
#include "db/connection.h"
#include "db/dataset.h"
#include "db/sqltext.h"
#include "faultproxy.h"
#include "testdb.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using testenv::FaultProxy;
using testenv::TestDb;

namespace {

struct ConnectionTest : ::testing::Test
{
    static inline TestDb* db = nullptr;
    static void SetUpTestSuite() { db = new TestDb(QStringLiteral("conn")); }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        db->clear();
        proxy = std::make_unique<FaultProxy>(db->settings());
        conn.setSettings(proxy->settings());
        conn.open();
    }
    void TearDown() override
    {
        conn.close();
        proxy.reset();
    }

    long long rows(const QString& nazev)
    {
        return db->scalar(QStringLiteral("select count(*) from ledrana where nazev = '") + nazev + QLatin1Char('\''))
            .toLongLong();
    }
    void kill() { db->exec(QStringLiteral("KILL CONNECTION ") + conn.scalar("select connection_id()").toString()); }

    // The ways a workstation loses its session between two statements.
    struct Loss
    {
        const char* name;
        std::function<void(ConnectionTest&)> cause;
    };
    static std::vector<Loss> losses()
    {
        return {
            {"KILL from another session", [](ConnectionTest& t) { t.kill(); }},
            {"idle past wait_timeout",
             [](ConnectionTest& t) {
                 t.conn.execute(QStringLiteral("set session wait_timeout = 1"));
                 QThread::msleep(2500);
             }},
            {"network cut before the next command",
             [](ConnectionTest& t) { t.proxy->arm(FaultProxy::Fault::CutBefore, 1); }},
        };
    }

    std::unique_ptr<FaultProxy> proxy;
    db::Connection conn;
};

TEST_F(ConnectionTest, ReadOrSettingAfterALostSessionRunsInANewSessionWithTheSameSettings)
{
    db->exec(QStringLiteral("insert into ledrana (nazev) values ('Žluťoučký')"));
    const std::vector<std::pair<const char*, std::function<QString()>>> readers = {
        {"scalar", [&] { return conn.scalar(QStringLiteral("select nazev from ledrana")).toString(); }},
        {"dataset",
         [&] {
             db::Dataset d(conn);
             d.setSql(QStringLiteral("select nazev from ledrana"));
             d.open();
             return d.asString(QStringLiteral("nazev"));
         }},
        {"session setting",
         [&] {
             conn.execute(QStringLiteral("set session group_concat_max_len = 77777"));
             return QStringLiteral("Žluťoučký") +
                    (conn.scalar("select @@session.group_concat_max_len").toInt() == 77777 ? "" : " not set");
         }},
    };
    for (const Loss& loss : losses()) {
        for (const auto& [readerName, read] : readers) {
            SCOPED_TRACE(std::string(loss.name) + " / " + readerName);
            const auto session = conn.sessionNumber();
            loss.cause(*this);
            EXPECT_EQ(read(), QStringLiteral("Žluťoučký")); // cp1250 text, read through again
            EXPECT_EQ(conn.sessionNumber(), session + 1);
            EXPECT_EQ(conn.scalar("select @@session.character_set_client").toString(), QStringLiteral("cp1250"));
            EXPECT_GE(conn.scalar("select @@session.tmp_table_size").toLongLong(), 268435456LL);
        }
    }
}

TEST_F(ConnectionTest, WriteOnALostSessionIsReportedAndNeverRunTwice)
{
    struct Writer
    {
        const char* name;
        int commands; // the last one is the write itself
        std::function<void(const QString&)> write;
    };
    const std::vector<Writer> writers = {
        {"execute", 1,
         [&](const QString& v) { conn.execute(QStringLiteral("insert into ledrana (nazev) values ('") + v + "')"); }},
        {"executeParams", 2, // prepare, execute
         [&](const QString& v) { conn.executeParams(QStringLiteral("insert into ledrana (nazev) values (?)"), {v}); }},
    };
    int n = 0;
    for (const Writer& writer : writers) {
        std::vector<Loss> cases = losses();
        // The server ran the write; only its answer is lost.
        cases.push_back({"network cut after the server got the write",
                         [&writer](ConnectionTest& t) { t.proxy->arm(FaultProxy::Fault::CutAfter, writer.commands); }});
        for (const Loss& loss : cases) {
            SCOPED_TRACE(std::string(loss.name) + " / " + writer.name);
            const QString value = QStringLiteral("w%1").arg(++n);
            const bool serverRanIt = std::string(loss.name).find("after") != std::string::npos;
            loss.cause(*this);
            try {
                writer.write(value);
                ADD_FAILURE() << "a write on a lost session passed for done";
            } catch (const db::Error& e) {
                EXPECT_TRUE(e.connectionLost()) << e.code();
                EXPECT_TRUE(e.text().startsWith(QStringLiteral("POZOR - spojení s SQL serverem bylo přerušeno")))
                    << e.text().toStdString();
            }
            EXPECT_EQ(rows(value), serverRanIt ? 1 : 0);
            // The user saves again: the connection works without a restart.
            writer.write(value + "b");
            EXPECT_EQ(rows(value + "b"), 1);
        }
    }
}

TEST_F(ConnectionTest, SessionLostInsideATransactionCommitsNothing)
{
    bool secondWriteFailed = false;
    try {
        conn.transaction([&] {
            conn.execute(QStringLiteral("insert into ledrana (nazev) values ('first')"));
            kill();
            try {
                conn.execute(QStringLiteral("insert into ledrana (nazev) values ('second')"));
            } catch (const db::Error&) {
                // A caller going on after a failure must not write in a new session of its own.
                try {
                    conn.execute(QStringLiteral("insert into ledrana (nazev) values ('third')"));
                } catch (const db::Error&) {
                    secondWriteFailed = true;
                }
                throw;
            }
        });
        ADD_FAILURE() << "the transaction passed for committed";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.connectionLost());
    }
    EXPECT_TRUE(secondWriteFailed);
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_EQ(db->scalar("select count(*) from ledrana").toInt(), 0);
    conn.transaction([&] { conn.execute(QStringLiteral("insert into ledrana (nazev) values ('again')")); });
    EXPECT_EQ(rows("again"), 1);
}

TEST_F(ConnectionTest, HungServerTimesOutAndIsReported)
{
    db::Settings s = proxy->settings();
    s.readTimeout = 2;
    s.writeTimeout = 2;
    conn.close();
    conn.setSettings(s);
    conn.open();
    db->exec(QStringLiteral("insert into ledrana (nazev) values ('there')"));

    // A server that stops answering a write or a read: the user is told, and the next
    // statement runs in a new session.
    const std::vector<std::pair<const char*, std::function<void()>>> statements = {
        {"write", [&] { conn.execute(QStringLiteral("insert into ledrana (nazev) values ('hung')")); }},
        {"read", [&] { conn.scalar(QStringLiteral("select count(*) from ledrana")); }},
    };
    for (const auto& [name, statement] : statements) {
        SCOPED_TRACE(name);
        proxy->arm(FaultProxy::Fault::Stall, 1);
        try {
            statement();
            ADD_FAILURE() << "a statement to a hung server passed for done";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.connectionLost()) << e.text().toStdString();
        }
        EXPECT_TRUE(proxy->fired());
        EXPECT_EQ(rows("hung"), 0);
        EXPECT_EQ(conn.scalar("select nazev from ledrana").toString(), QStringLiteral("there"));
    }
}

TEST_F(ConnectionTest, IdleSessionDroppedByTheServerIsReplacedBeforeTheNextWrite)
{
    db::Settings s = proxy->settings();
    s.idlePing = 1;
    conn.close();
    conn.setSettings(s);
    conn.open();
    conn.execute(QStringLiteral("set session wait_timeout = 1"));
    QThread::msleep(2500);
    conn.execute(QStringLiteral("insert into ledrana (nazev) values ('after idle')"));
    EXPECT_EQ(rows("after idle"), 1);
}

TEST_F(ConnectionTest, LockWaitTimeOutIsNotRetried)
{
    db->exec(QStringLiteral("insert into ledrana (id, nazev) values (1, 'row')"));
    db::Connection other;
    other.setSettings(db->settings());
    other.open();
    other.execute(QStringLiteral("start transaction"));
    other.execute(QStringLiteral("update ledrana set nazev = 'other' where id = 1"));

    conn.execute(QStringLiteral("set session innodb_lock_wait_timeout = 1"));
    int runs = 0;
    try {
        conn.transaction([&] {
            ++runs;
            conn.execute(QStringLiteral("update ledrana set nazev = 'mine' where id = 1"));
        });
        ADD_FAILURE() << "the update passed while another session holds the row";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), 1205u);
    }
    EXPECT_EQ(runs, 1);
    other.execute(QStringLiteral("rollback"));
}

TEST_F(ConnectionTest, ServerModesThatBreakStatementsAreDroppedForEverySession)
{
    const testenv::GlobalSqlModeRestore restore;
    db->exec(QStringLiteral("set global sql_mode = 'NO_AUTO_VALUE_ON_ZERO,ANSI_QUOTES,STRICT_TRANS_TABLES'"));
    conn.close();
    conn.open();
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session == 0 ? "first session" : "after reconnection");
        const QString mode = conn.scalar("select @@session.sql_mode").toString();
        EXPECT_FALSE(mode.contains(QStringLiteral("NO_AUTO_VALUE_ON_ZERO"))) << mode.toStdString();
        EXPECT_FALSE(mode.contains(QStringLiteral("ANSI_QUOTES"))) << mode.toStdString();
        EXPECT_TRUE(mode.contains(QStringLiteral("STRICT_TRANS_TABLES"))) << mode.toStdString();
        // Rows written with id 0 get numbers of their own.
        conn.execute(QStringLiteral("insert into ledrana (id, nazev) values (0, \"a\"), (0, \"b\")"));
        kill();
    }
    EXPECT_EQ(db->scalar("select count(distinct id) from ledrana where id <> 0").toInt(), 4);
}

} // namespace

// The change history against a real server: triggers created by the program, changes by
// this program and by the mariadb command-line client, restoring an old value.
#include "db/dataset.h"
#include "db/error.h"
#include "history/history.h"
#include "testdb.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using testenv::TestDb;

namespace {

struct HistoryTest : ::testing::Test
{
    static TestDb* db;
    static void SetUpTestSuite()
    {
        db = new TestDb(QStringLiteral("hist"));
        history::ensureHistory(db->admin());
    }
    static void TearDownTestSuite() { delete db; }
    void SetUp() override { db->exec("delete from ledrana"); }

    // column -> (old, new) of the newest change of each column of a record.
    static std::map<QString, std::pair<QVariant, QVariant>> newestByColumn(long long id)
    {
        std::map<QString, std::pair<QVariant, QVariant>> out;
        for (const history::Change& c : history::recordHistory(db->admin(), id))
            out.try_emplace(c.column, c.oldValue, c.newValue);
        return out;
    }
    static int historyRows() { return db->scalar("select count(*) from ledrana_historie").toInt(); }

    // Runs the mariadb client against the test database as the given user.
    static void client(const QString& sql, const QString& user = QStringLiteral("root"),
                       const QString& password = QString())
    {
        QStringList args = {QStringLiteral("-h"), db->settings().host,
                            QStringLiteral("-P"), QString::number(db->settings().port),
                            QStringLiteral("-u"), user};
        if (!password.isEmpty())
            args << QStringLiteral("-p") + password;
        args << QStringLiteral("--default-character-set=utf8mb4") << db->name() << QStringLiteral("-e") << sql;
        QString out;
        ASSERT_EQ(testenv::run(QStringLiteral("mariadb"), args, &out), 0) << out.toStdString();
    }
};
TestDb* HistoryTest::db = nullptr;

TEST_F(HistoryTest, ChangeByCommandLineClientShowsWithOldValueAndUser)
{
    db->exec("insert into ledrana (id, por_cis, druh, nazev, castka, splatnost) "
             "values (7, 70, 'FP', 'Střechy Novák', 1500.50, '2026-03-31')");
    client(QStringLiteral("update ledrana set nazev = 'Střechy Dvořák', castka = 1600, zaplaceno = 1600 where id = 7"));

    const std::vector<history::Change> h = history::recordHistory(db->admin(), 7);
    ASSERT_FALSE(h.empty());
    // Newest first: the client's update comes before the insert.
    EXPECT_EQ(h.front().action, QChar('U'));
    EXPECT_EQ(h.back().action, QChar('I'));
    EXPECT_TRUE(h.front().user.startsWith(QStringLiteral("root@"))) << h.front().user.toStdString();
    EXPECT_TRUE(h.front().when.isValid());

    std::map<QString, std::pair<QVariant, QVariant>> updated;
    for (const history::Change& c : h)
        if (c.action == QChar('U'))
            updated[c.column] = {c.oldValue, c.newValue};
    ASSERT_EQ(updated.size(), 3u) << "only the changed columns";
    EXPECT_EQ(updated["nazev"].first.toString(), QStringLiteral("Střechy Novák"));
    EXPECT_EQ(updated["nazev"].second.toString(), QStringLiteral("Střechy Dvořák"));
    EXPECT_EQ(updated["castka"].first.toString(), QStringLiteral("1500.50"));
    EXPECT_EQ(updated["castka"].second.toString(), QStringLiteral("1600.00"));
    EXPECT_TRUE(updated["zaplaceno"].first.isNull());
    EXPECT_EQ(updated["zaplaceno"].second.toString(), QStringLiteral("1600.00"));
}

TEST_F(HistoryTest, RecordsWhatChangedAndNothingElse)
{
    db->exec(
        "insert into ledrana (id, por_cis, druh, nazev, datum, castka) values (1, 10, 'FP', 'firma', '2026-01-05', 0)");
    const auto inserted = newestByColumn(1);
    EXPECT_EQ(inserted.at("nazev").second.toString(), QStringLiteral("firma"));
    EXPECT_EQ(inserted.at("datum").second.toString(), QStringLiteral("2026-01-05"));
    EXPECT_EQ(inserted.count("zaplaceno"), 0u) << "NULL columns of a new row are not history";

    const int before = historyRows();
    db->exec("update ledrana set nazev = 'firma', castka = 0.00 where id = 1");
    EXPECT_EQ(historyRows(), before) << "a write of equal values changes nothing";

    // Letter case counts although the table's collation ignores it; a date to NULL too.
    db->exec("update ledrana set nazev = 'Firma', datum = NULL where id = 1");
    const auto changed = newestByColumn(1);
    EXPECT_EQ(changed.at("nazev").first.toString(), QStringLiteral("firma"));
    EXPECT_EQ(changed.at("nazev").second.toString(), QStringLiteral("Firma"));
    EXPECT_EQ(changed.at("datum").first.toString(), QStringLiteral("2026-01-05"));
    EXPECT_TRUE(changed.at("datum").second.isNull());
    EXPECT_EQ(historyRows(), before + 2);
}

TEST_F(HistoryTest, CopyThroughScratchTableStillWorksAndIsRecorded)
{
    // The record copy makes a temporary table by select * and inserts it back: the triggers
    // add no column and must not get in the way.
    db->exec("insert into ledrana (id, por_cis, druh, nazev, castka) values (3, 30, 'FV', 'Vzor', 250)");
    db::Connection& c = db->admin();
    c.execute("create temporary table _kopie select * from ledrana where id = 3");
    c.execute("update _kopie set id = 0, por_cis = 31");
    c.execute("insert into ledrana select * from _kopie");
    c.execute("drop temporary table if exists _kopie");
    const long long copy = db->scalar("select id from ledrana where por_cis = 31").toLongLong();
    ASSERT_GT(copy, 3);
    EXPECT_EQ(newestByColumn(copy).at("nazev").second.toString(), QStringLiteral("Vzor"));
}

TEST_F(HistoryTest, OldValuePutBackIsSavedAndRecorded)
{
    db->exec("insert into ledrana (id, por_cis, d_text, splatnost, castka) values (5, 50, 'oprava \"střechy\" 100%', "
             "'2026-02-01', 10)");
    db->exec("update ledrana set d_text = 'jiný text', splatnost = '2026-05-01', castka = NULL where id = 5");

    for (const history::Change& c : history::recordHistory(db->admin(), 5)) {
        if (c.action != QChar('U'))
            continue;
        db->exec(history::restoreStatement(db->admin(), c));
    }
    EXPECT_EQ(db->scalar("select d_text from ledrana where id = 5").toString(),
              QStringLiteral("oprava \"střechy\" 100%"));
    EXPECT_EQ(db->scalar("select splatnost from ledrana where id = 5").toDate(), QDate(2026, 2, 1));
    EXPECT_EQ(db->scalar("select castka from ledrana where id = 5").toDouble(), 10.0);
    // The restore is itself a change, newest in the history.
    const auto newest = newestByColumn(5);
    EXPECT_EQ(newest.at("d_text").first.toString(), QStringLiteral("jiný text"));

    history::Change bad;
    bad.recordId = 5;
    bad.column = QStringLiteral("castka = 0 where 1 = 1 or id");
    EXPECT_THROW(history::restoreStatement(db->admin(), bad), db::Error);
}

TEST_F(HistoryTest, ValuesComeBackTypedForTheEntryFields)
{
    // What the triggers wrote, read back as the entry query's fields take them.
    db->exec("insert into ledrana (id, por_cis, datum, castka, dnu, nazev) values (6, 60, '2026-02-28', 1234.50, 14, "
             "' Firma ')");
    std::map<QString, QVariant> stored;
    for (const history::Change& c : history::recordHistory(db->admin(), 6))
        stored[c.column] = c.newValue;
    const struct
    {
        const char* column;
        db::FieldKind kind;
        QVariant expected;
    } cases[] = {
        {"datum", db::FieldKind::Date, QDate(2026, 2, 28)},
        {"castka", db::FieldKind::Float, 1234.5},
        {"dnu", db::FieldKind::Integer, 14LL},
        {"nazev", db::FieldKind::Text, QStringLiteral(" Firma ")},
        {"zaplaceno", db::FieldKind::Float, QVariant()}, // NULL was never written: stays null
    };
    for (const auto& c : cases) {
        const QVariant v = history::typedValue(stored[QLatin1String(c.column)], c.kind);
        EXPECT_EQ(v, c.expected) << c.column;
    }
    EXPECT_TRUE(history::typedValue(QStringLiteral("nic"), db::FieldKind::Date).isNull());
}

TEST_F(HistoryTest, HistoryCannotBeChangedOrDeleted)
{
    db->exec("insert into ledrana (id, por_cis) values (9, 90)");
    ASSERT_GT(historyRows(), 0);
    EXPECT_THROW(db->exec("delete from ledrana_historie"), db::Error);
    EXPECT_THROW(db->exec("update ledrana_historie set stara = 'x'"), db::Error);
    EXPECT_GT(historyRows(), 0);
}

TEST(HistorySetup, EnsureIsIdempotentConcurrentAndFollowsNewColumns)
{
    TestDb db(QStringLiteral("histsetup"));
    // A user with only the rights the program documents.
    const QString user = QStringLiteral("hist_%1").arg(QCoreApplication::applicationPid());
    // Also @localhost: a server with anonymous users would match those before '%'.
    for (const char* host : {"%", "localhost"}) {
        db.exec(QStringLiteral("create user if not exists '%1'@'%2' identified by 'heslo'").arg(user, host));
        db.exec(QStringLiteral("grant select, insert, update, delete, create, create temporary tables, trigger "
                               "on `%1`.* to '%2'@'%3'")
                    .arg(db.name(), user, host));
    }
    db::Settings limited = db.settings();
    limited.user = user;
    limited.password = QStringLiteral("heslo");

    // Two workstations starting at the same moment, a few times over.
    for (int round = 0; round < 3; ++round) {
        std::vector<QString> errors(2);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back(QThread::create([&, i] {
                try {
                    db::Connection c;
                    c.setSettings(limited);
                    c.open();
                    history::ensureHistory(c);
                } catch (const db::Error& e) {
                    errors[i] = e.text();
                }
            }));
            threads.back()->start();
        }
        for (auto& t : threads)
            t->wait();
        EXPECT_EQ(errors[0], QString()) << errors[0].toStdString();
        EXPECT_EQ(errors[1], QString()) << errors[1].toStdString();
    }
    auto triggers = [&] {
        std::map<QString, QString> out; // name -> created
        db::Dataset q(db.admin());
        q.setSql("select trigger_name, cast(created as char) as c from information_schema.triggers "
                 "where trigger_schema = database()");
        q.open();
        for (q.first(); !q.eof(); q.next())
            out[q.asString("trigger_name")] = q.asString("c");
        return out;
    };
    const auto first = triggers();
    EXPECT_EQ(first.size(), 4u);
    history::ensureHistory(db.admin());
    EXPECT_EQ(triggers(), first) << "an unchanged table leaves the triggers alone";

    // A column added later is followed by the update trigger at the next start.
    db.exec("alter table ledrana add column poznamka varchar(40) null");
    history::ensureHistory(db.admin());
    db.exec("insert into ledrana (id, por_cis) values (1, 1)");
    db.exec("update ledrana set poznamka = 'nová' where id = 1");
    bool seen = false;
    for (const history::Change& c : history::recordHistory(db.admin(), 1))
        seen = seen || (c.column == QLatin1String("poznamka") && c.newValue.toString() == QStringLiteral("nová"));
    EXPECT_TRUE(seen);
    for (const char* host : {"%", "localhost"})
        db.exec(QStringLiteral("drop user '%1'@'%2'").arg(user, host));
}

} // namespace

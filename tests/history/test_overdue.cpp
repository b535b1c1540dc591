// The overdue selection of the invoice list on a real server.
#include "db/dataset.h"
#include "db/listquery.h"
#include "db/sqltext.h"
#include "list/selection.h"
#include "testdb.h"

#include <gtest/gtest.h>

#include <set>

using testenv::TestDb;

TEST(Overdue, SelectsUnpaidInvoicesPastTheirDueDate)
{
    TestDb db(QStringLiteral("overdue"));
    const QDate today = db.scalar("select curdate()").toDate();
    struct Row
    {
        int porCis;
        const char* castka;
        const char* zaplaceno;
        QDate splatnost; // invalid: no due date
        bool overdue;
    };
    const Row rows[] = {
        {1, "500", "0", today.addDays(-1), true},      // unpaid, due yesterday
        {2, "500", "NULL", today.addDays(-30), true},  // nothing paid yet
        {3, "500", "200", today.addDays(-30), true},   // paid in part
        {4, "0", "0", today.addDays(-30), true},       // zero amount: the paid test is false
        {5, "NULL", "NULL", today.addDays(-30), true}, // no amount
        {6, "500", "500", today.addDays(-30), false},  // paid
        {7, "500", "0", today, false},                 // due today
        {8, "500", "0", today.addDays(10), false},     // due later
        {9, "500", "0", QDate(), false},               // no due date
    };
    std::set<int> expected;
    for (const Row& r : rows) {
        db.exec(QStringLiteral("insert into ledrana (por_cis, druh, castka, zaplaceno, splatnost) "
                               "values (%1, 'FP', %2, %3, %4)")
                    .arg(r.porCis)
                    .arg(QLatin1String(r.castka), QLatin1String(r.zaplaceno),
                         r.splatnost.isValid() ? db::quoteDate(r.splatnost) : QStringLiteral("NULL")));
        if (r.overdue)
            expected.insert(r.porCis);
    }
    // A document on an overdue invoice must not repeat it (the list joins the documents).
    db.exec("insert into dokladya (ico, typ, por_cis) values ('1', 1, 1), ('1', 2, 1)");

    db::Connection c;
    c.setSettings(db.settings());
    c.open();
    db::Dataset list(c);
    list.sql() = db::listQueryLines(list::overdueCondition());
    list.open();
    std::set<int> got;
    for (list.first(); !list.eof(); list.next()) {
        got.insert(int(list.asInt("por_cis")));
        EXPECT_EQ(list.asString("ZAPL"), QStringLiteral("N"));
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(list.recordCount(), int(expected.size()));
}

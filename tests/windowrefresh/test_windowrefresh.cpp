// The main window's list after record operations and ordering commands: what another
// connection changed meanwhile (invoices updated and inserted, documents added and deleted)
// shows, and the list is the one a full re-read with the same ordering and selection gives,
// on the invoice the operation leaves it on.
#include "app/messagedialog.h"
#include "base/progdir.h"
#include "db/changes.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "list/invoicelist.h"
#include "modaldialog.h"
#include "testdb.h"
#include "testenv.h"
#include "window/tform3.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Six invoices of two suppliers, documents for register numbers 2 and 4.
const char* const kInvoices =
    "insert into ledrana (por_cis, druh, cislo, datum, ico, nazev, cis_fak, d_text, castka, splatnost, dnu, "
    "zaplaceno) values "
    "(1, 'FP', 1, '2026-01-05', '111', 'Žlutý s.r.o.', 'F1', 'služby', 100, '2026-01-20', 15, 100),"
    "(2, 'FP', 2, '2026-01-06', '222', 'Alfa a.s.', 'F2', 'služby', 200, '2026-01-21', 15, 0),"
    "(3, 'FV', 1, '2026-01-07', '111', 'Čedok', 'F3', 'služby', 300, '2026-01-22', 15, 0),"
    "(4, 'FV', 2, '2026-01-08', '222', 'Delta', 'F4', 'služby', 400, '2026-01-23', 15, 400),"
    "(5, 'FP', 3, '2026-01-09', '111', 'Hotel', 'F5', 'služby', 500, '2026-01-24', 15, 0),"
    "(6, 'FV', 3, '2026-01-10', '222', 'Cena', 'F6', 'služby', 600, '2026-01-25', 15, 0)";

testenv::TestDb& database()
{
    static testenv::TestDb db(QStringLiteral("wr"));
    return db;
}

struct Row
{
    long long id;
    QString nazev, ico, zapl, typ;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const db::Dataset& list)
{
    std::vector<Row> out;
    const int id = list.fieldIndex("id"), nazev = list.fieldIndex("nazev"), ico = list.fieldIndex("ico"),
              zapl = list.fieldIndex("ZAPL"), typ = list.fieldIndex("typ");
    for (int r = 0; r < list.recordCount(); ++r)
        out.push_back({list.valueAt(r, id).toLongLong(), list.valueAt(r, nazev).toString(),
                       list.valueAt(r, ico).toString(), list.valueAt(r, zapl).toString(),
                       list.valueAt(r, typ).toString()});
    return out;
}

std::string describe(const std::vector<Row>& list)
{
    std::string s;
    for (const Row& r : list)
        s += QStringLiteral("%1/%2/%3/%4%5 ").arg(r.id).arg(r.nazev, r.ico, r.zapl, r.typ).toStdString();
    return s;
}

// Where the operation leaves the current row.
enum class Lands
{
    OnSameInvoice, // while the list shows it
    OnLastRow,
    OnNewestInvoice, // the record allocated for the next entry, when the list shows it
};

struct Operation
{
    const char* name;
    std::function<void(Tform3&)> run;
    Lands lands;
};

QPushButton* button(Tform3& form, const char* name)
{
    auto* b = form.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

void click(Tform3& form, const char* name)
{
    QTest::mouseClick(button(form, name), Qt::LeftButton);
}

// The list's current invoice loaded into the entry panel (Oprava).
void edit(Tform3& form)
{
    click(form, "ColorButton1");
}

const Operation kOperations[] = {
    {"ordering by name", [](Tform3& f) { f.findChild<QAction*>("Setditpodlenzvu1")->trigger(); }, Lands::OnSameInvoice},
    {"ordering by IČO", [](Tform3& f) { f.findChild<QAction*>("SetditpodleIA1")->trigger(); }, Lands::OnSameInvoice},
    {"Smazat", [](Tform3& f) { click(f, "ColorButton8"); }, Lands::OnSameInvoice},
    {"Zrušit obsah",
     [](Tform3& f) {
         edit(f);
         click(f, "ColorButton4");
     },
     Lands::OnSameInvoice},
    {"copy",
     [](Tform3& f) {
         edit(f);
         click(f, "ColorButton6");
     },
     Lands::OnLastRow},
    {"Oprava then Zapsat",
     [](Tform3& f) {
         edit(f);
         auto* amount = f.findChild<QLineEdit*>("EditCASTKA");
         amount->setFocus();
         amount->selectAll();
         QTest::keyClicks(amount, "321");
         click(f, "ColorButton3");
     },
     Lands::OnNewestInvoice},
    {"Nový záznam", [](Tform3& f) { click(f, "ColorButton2"); }, Lands::OnNewestInvoice},
    {"the document window closed",
     [](Tform3& f) {
         EXPECT_TRUE(testenv::runModal([&] { click(f, "ColorButton12"); },
                                       [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); }));
     },
     Lands::OnSameInvoice},
};

// How the list stands before the other connection's changes: its ordering command and an
// optional selection command (both from the context menu).
struct ListState
{
    const char* name;
    const char* ordering;
    const char* selection;
};

class WindowRefresh : public ::testing::TestWithParam<ListState>
{
protected:
    void SetUp() override
    {
        other.setSettings(database().settings());
        other.open();
    }

    void TearDown() override
    {
        form.reset();
        app::MessageDialog::setAutoAnswer(false);
        app::MessageDialog::takeShown();
    }

    // The seeded register and a main window started on it.
    void startWindow()
    {
        form.reset();
        database().clear();
        database().exec(QString::fromUtf8(kInvoices));
        database().exec(QStringLiteral("insert into dokladya (ico, typ, por_cis) values ('222', 1, 2), ('222', 1, 4)"));
        m_dir = testenv::tmpDir() + QStringLiteral("/windowrefresh");
        QDir().mkpath(m_dir);
        database().writeSettingsFile(m_dir);
        base::setProgramDirForTests(m_dir + QLatin1Char('/'));
        app::MessageDialog::setAutoAnswer(true, app::MessageDialog::Answer::First);
        app::MessageDialog::takeShown();
        // The seeding (and the emptying before it) is older than the window's first read:
        // only what the test changes afterwards is new.
        ASSERT_TRUE(db::changes::ensure(other));
        other.execute(QStringLiteral("update ledrana set zmena = now(6) - interval 1 hour"));
        other.execute(QStringLiteral("update ledrana_zmeny set zmena = now(6) - interval 1 hour"));
        form = std::make_unique<Tform3>();
        form->show();
        QApplication::processEvents();
        ASSERT_TRUE(list().isOpen());
    }

    const db::Dataset& list() { return form->invoiceList().dataset(); }
    long long currentId() { return list().recNo() < 0 ? -1 : list().value(QStringLiteral("id")).toLongLong(); }

    // The list as a full read with the window's statement and ordering gives it.
    std::vector<Row> fullRead()
    {
        db::Connection c;
        c.setSettings(database().settings());
        c.open();
        db::Dataset fresh(c);
        fresh.sql() = list().sql();
        fresh.open();
        fresh.setSortKeys(list().sortKeys());
        return rows(fresh);
    }

    // The window's list against a full read, the current row where the operation leaves it.
    void expectAsAfterFullRead(Lands lands, long long before)
    {
        const std::vector<Row> expected = fullRead();
        const std::vector<Row> shown = rows(list());
        EXPECT_EQ(shown, expected) << "shown:    " << describe(shown) << "\nexpected: " << describe(expected);
        const auto listed = [&](long long id) {
            return std::any_of(expected.begin(), expected.end(), [&](const Row& r) { return r.id == id; });
        };
        switch (lands) {
        case Lands::OnSameInvoice:
            if (listed(before)) {
                EXPECT_EQ(currentId(), before);
            }
            break;
        case Lands::OnLastRow:
            EXPECT_EQ(list().recNo(), list().recordCount() - 1);
            break;
        case Lands::OnNewestInvoice: {
            const long long newest = database().scalar(QStringLiteral("select max(id) from ledrana")).toLongLong();
            if (listed(newest)) {
                EXPECT_EQ(currentId(), newest);
            }
            break;
        }
        }
        // The grid shows the query's current row.
        EXPECT_EQ(form->invoiceList().dataset().recNo(),
                  form->findChild<QAbstractItemView*>("RxDBGrid1")->currentIndex().row());
    }

    QString m_dir;
    db::Connection other;
    std::unique_ptr<Tform3> form;
};

TEST_P(WindowRefresh, ChangesOfAnotherConnectionShowAfterTheNextOperation)
{
    const ListState& state = GetParam();
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        startWindow();
        // Ordered (and narrowed to the IČO of register number 3) as the state says, on the
        // invoice of register number 3.
        const long long third =
            database().scalar(QStringLiteral("select id from ledrana where por_cis = 3")).toLongLong();
        ASSERT_TRUE(form->invoiceList().locate(third));
        form->findChild<QAction*>(QString::fromLatin1(state.ordering))->trigger();
        if (state.selection)
            form->findChild<QAction*>(QString::fromLatin1(state.selection))->trigger();
        ASSERT_TRUE(form->invoiceList().locate(third));
        const long long before = currentId();
        ASSERT_EQ(list().value(QStringLiteral("por_cis")).toInt(), 3);

        // Another workstation renames, pays and adds invoices and moves documents; one
        // renamed invoice leaves the selection, another joins it.
        other.execute(QStringLiteral("update ledrana set nazev = 'Aaa první' where por_cis = 5"));
        other.execute(QStringLiteral("update ledrana set zaplaceno = castka where por_cis = 3"));
        other.execute(QStringLiteral("update ledrana set ico = '222' where por_cis = 1"));
        other.execute(QStringLiteral("update ledrana set ico = '111' where por_cis = 6"));
        other.execute(QString::fromUtf8("insert into ledrana (por_cis, druh, cislo, datum, ico, nazev, cis_fak, "
                                        "castka) values (7, 'FP', 4, '2026-01-11', '111', 'Beta', 'F7', 700)"));
        other.execute(QStringLiteral("insert into dokladya (ico, typ, por_cis) values ('111', 1, 3)"));
        other.execute(QStringLiteral("delete from dokladya where por_cis = 2"));

        op.run(*form);
        QApplication::processEvents();
        expectAsAfterFullRead(op.lands, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, WindowRefresh,
                         ::testing::Values(ListState{"ordered by name", "Setditpodlenzvu1", nullptr},
                                           ListState{"ordered by register number, narrowed to an IČO",
                                                     "Setdtpodlepoadovhosla1", "VybratIO1"}),
                         [](const auto& info) { return info.index == 0 ? "ByName" : "NarrowedByIco"; });

using WindowRefreshFallback = WindowRefresh;

// An invoice deleted by another program sends the list to a full read, which still shows the
// table.
TEST_F(WindowRefreshFallback, AnInvoiceDeletedElsewhereLeavesTheList)
{
    startWindow();
    form->findChild<QAction*>("Setditpodlenzvu1")->trigger();
    ASSERT_TRUE(form->invoiceList().locate(
        database().scalar(QStringLiteral("select id from ledrana where por_cis = 4")).toLongLong()));
    const long long before = currentId();
    other.execute(QStringLiteral("delete from ledrana where por_cis = 2"));
    other.execute(QStringLiteral("update ledrana set nazev = 'Aaa' where por_cis = 6"));
    form->findChild<QAction*>("SetditpodleIA1")->trigger();
    expectAsAfterFullRead(Lands::OnSameInvoice, before);
}

} // namespace

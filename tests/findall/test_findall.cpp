// Finding and restoring through the real window on a real server: words of stored documents
// (a PDF's text layer, an OCR'd JPG) narrow the list, a change made by the mariadb client
// shows in the record's history and is put back through the entry panel, and the overdue
// selection picks the unpaid invoices past their due date.
#include "app/messagedialog.h"
#include "base/progdir.h"
#include "db/dataset.h"
#include "documentfixtures.h"
#include "documents/indexstatus.h"
#include "entry/entrypanel.h"
#include "findchild.h"
#include "fulltext/indexer.h"
#include "list/gridview.h"
#include "list/invoicelist.h"
#include "list/listmodel.h"
#include "modaldialog.h"
#include "testdb.h"
#include "testenv.h"
#include "typetext.h"
#include "window/tform3.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

testenv::TestDb& database()
{
    static testenv::TestDb db(QStringLiteral("fa"));
    return db;
}

using testenv::scanJpg;
using testenv::textPdf;

class FindAll : public ::testing::Test
{
protected:
    // Invoices 1..5 as the test gives them, then the window on them.
    void start(const QString& invoices)
    {
        database().exec(QStringLiteral("insert into ledrana (por_cis, druh, cislo, datum, ico, nazev, cis_fak, castka, "
                                       "splatnost, zaplaceno) values ") +
                        invoices);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = testenv::tmpDir() + QLatin1Char('/') + QString::fromLatin1(info->name());
        QDir().mkpath(m_dir);
        database().writeSettingsFile(m_dir);
        if (!m_user.isEmpty()) {
            const db::Settings& s = database().settings();
            QFile ini(m_dir + QStringLiteral("/ledrana.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(QStringLiteral("[LogOn]\nIP=%1\nSqlport=%2\nUser=%3\nPassword=%4\nDatabase=%5\nFTP=\n")
                          .arg(s.host)
                          .arg(s.port)
                          .arg(m_user, m_user, s.database)
                          .toUtf8());
        }
        base::setProgramDirForTests(m_dir + QLatin1Char('/'));
        app::MessageDialog::setAutoAnswer(true);
        app::MessageDialog::takeShown();
        form = std::make_unique<Tform3>();
        form->show();
        form->findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        grid = form->findChild<list::GridView*>(QStringLiteral("RxDBGrid1"));
        ASSERT_TRUE(grid);
        grid->setFocus();
        ASSERT_TRUE(app::MessageDialog::takeShown().isEmpty());
    }

    // Every test starts without history and document text: the window creates both anew.
    void SetUp() override
    {
        database().clear();
        database().exec(QStringLiteral("drop trigger if exists ledrana_historie_ai"));
        database().exec(QStringLiteral("drop trigger if exists ledrana_historie_au"));
        database().exec(QStringLiteral("drop table if exists ledrana_historie, dokladya_text, dokladya_text_prace"));
    }

    void TearDown() override
    {
        form.reset();
        app::MessageDialog::setAutoAnswer(false);
        app::MessageDialog::takeShown();
    }

    db::Dataset& list() { return form->listQuery(); }
    QList<int> listed()
    {
        QList<int> out;
        const int f = list().fieldIndex(QStringLiteral("por_cis"));
        for (int r = 0; r < list().recordCount(); ++r)
            out << list().valueAt(r, f).toInt();
        return out;
    }
    int current() { return list().value(QStringLiteral("por_cis")).toInt(); }
    QAction* action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) { return form->findChild<QPushButton*>(QString::fromLatin1(name)); }

    // Moves the grid to an invoice with clicks on its row.
    void clickRow(int porCis)
    {
        const int row = int(listed().indexOf(porCis));
        ASSERT_GE(row, 0);
        const QRect r = grid->visualRect(testenv::child<list::ListModel>(form.get(), "listModel")->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_EQ(current(), porCis);
    }

    // Chooses an item of the grid's context menu: a right click on the grid, a click on the item.
    void chooseFromMenu(const char* name)
    {
        QMenu* menu = form->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
        const QPoint at(20, 20);
        QTest::mousePress(grid->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
        QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action(name)).center());
    }

    // "Hledat v dokladech" by its key; the words typed into the dialog and confirmed by Enter.
    void searchDocuments(const QString& words)
    {
        EXPECT_TRUE(testenv::runModal([&] { QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier); },
                                      [&](QWidget* dialog) {
                                          auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("words"));
                                          ASSERT_TRUE(edit);
                                          edit->selectAll();
                                          QTest::keyClick(edit, Qt::Key_Delete);
                                          testenv::typeText(edit, words);
                                          QTest::keyClick(edit, Qt::Key_Return);
                                      }));
    }

    QString m_dir;
    QString m_user; // the workstation's database user (and password) when not the suite's
    std::unique_ptr<Tform3> form;
    list::GridView* grid = nullptr;
};

long long storeDocument(int porCis, int typ, const QByteArray& content)
{
    database().admin().executeParams("insert into dokladya (ico, typ, por_cis, popis, obsah) values (?, ?, ?, ?, ?)",
                                     {QStringLiteral("12345678"), typ, porCis, QStringLiteral("Faktura"), content});
    return (long long)database().admin().lastInsertId();
}

const char* const kRegister =
    "(1, 'FP', 1, '2026-01-05', '12345678', 'Zedník s.r.o.', 'F-1', 500.00, '2026-01-20', 0),"
    "(2, 'FV', 1, '2026-01-06', '87654321', 'Alfa a.s.', 'F-2', 1234.50, '2026-02-01', 0),"
    "(3, 'FP', 2, '2026-01-07', '12345678', 'Čedok', 'F-3', 250.00, NULL, NULL),"
    "(4, 'FV', 2, '2026-01-08', '11111111', 'Beta s.r.o.', 'F-4', 100.00, '2026-02-01', 100.00),"
    "(5, 'FP', 3, '2026-01-09', '99999999', 'Adam Delta', 'F-5', 300.00, '2026-03-01', 0)";

// ---------------------------------------------------------------- documents

TEST_F(FindAll, DocumentWordsNarrowTheListWhileItStaysUsable)
{
    storeDocument(2, 1, textPdf({QStringLiteral("Oprava: střecha garáže, klempířské práce")}));
    storeDocument(4, 1, scanJpg({QStringLiteral("Dodávka cihel")}));
    storeDocument(5, 2, textPdf({QStringLiteral("Výměna oken, střecha hotova")}));
    ASSERT_NO_FATAL_FAILURE(start(QString::fromUtf8(kRegister)));

    auto* status = form->findChild<documents::IndexStatus*>(QStringLiteral("indexStatus"));
    ASSERT_TRUE(status);
    auto* progress = form->findChild<QLabel*>(QStringLiteral("indexProgress"));
    QStringList shown;
    QObject::connect(status->indexer(), &fulltext::Indexer::progress, form.get(),
                     [&] { shown << (progress->isVisible() ? progress->text() : QString()); });
    QSignalSpy finished(status->indexer(), &fulltext::Indexer::finished);

    // The window thread is free while the worker extracts: the grid follows key presses.
    ASSERT_TRUE(status->indexer()->isRunning());
    clickRow(1);
    int moves = 0;
    while (status->indexer()->isRunning() && moves < 3) {
        QTest::keyClick(grid, Qt::Key_Down);
        ++moves;
        EXPECT_EQ(current(), 1 + moves);
        QTest::qWait(20);
    }
    EXPECT_GT(moves, 0) << "the indexer ended before the list was tried";
    ASSERT_TRUE(finished.wait(120000) || finished.size() == 1);
    EXPECT_EQ(finished.first().at(0).toInt(), 3);
    EXPECT_FALSE(shown.filter(QRegularExpression(QStringLiteral("^Indexování dokladů: [0-2] z 3"))).isEmpty())
        << shown.join('|').toStdString();
    EXPECT_FALSE(progress->isVisible());

    struct Case
    {
        const char* words;
        QList<int> found;
    };
    const Case cases[] = {
        {"strecha", {2, 5}},     // no diacritics finds "střecha"
        {"střecha", {2, 5}},     // with them too
        {"STŘECHA garaze", {2}}, // every word, case ignored
        {"klemp", {2}},          // the start of a word
        {"cihel", {4}},          // OCR of the scanned JPG
        {"dodavka cihel", {4}},  //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        searchDocuments(QString::fromUtf8(c.words));
        EXPECT_EQ(listed(), c.found);
        EXPECT_TRUE(action("Hledatvdokladech1")->isChecked());
        EXPECT_TRUE(button("ColorButton14")->isEnabled());
        EXPECT_TRUE(app::MessageDialog::takeShown().isEmpty());
        chooseFromMenu("Celseznam1");
        EXPECT_EQ(listed(), (QList<int>{1, 2, 3, 4, 5}));
    }

    // The result is a selection like the others: ordering and the (signed) sum work on it.
    searchDocuments(QStringLiteral("strecha"));
    clickRow(2);
    chooseFromMenu("Setditpodlenzvu1");
    EXPECT_EQ(listed(), (QList<int>{5, 2}));
    chooseFromMenu("SetditpodleIA1");
    EXPECT_EQ(listed(), (QList<int>{2, 5}));
    EXPECT_EQ(current(), 2);
    QTest::mouseClick(button("ColorButton14"), Qt::LeftButton);
    const QString sum = form->findChild<QLabel*>(QStringLiteral("LMDPanelFill1"))->text();
    EXPECT_TRUE(sum.endsWith(QStringLiteral(": 934,5"))) << sum.toStdString();

    // Words no document holds: the user is told and the narrowed list stays.
    searchDocuments(QStringLiteral("okna cihel"));
    EXPECT_EQ(listed(), (QList<int>{2, 5}));
    EXPECT_EQ(app::MessageDialog::takeShown().size(), 1);
    EXPECT_TRUE(action("Hledatvdokladech1")->isChecked());
    // Cancelled dialog: nothing changes, the tick stays where it was.
    chooseFromMenu("Celseznam1");
    EXPECT_TRUE(testenv::runModal([&] { QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier); },
                                  [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }));
    EXPECT_EQ(listed(), (QList<int>{4, 1, 3, 2, 5})); // the whole list, still by IČO
    EXPECT_TRUE(action("Celseznam1")->isChecked());
}

TEST_F(FindAll, IndexingCanBeStoppedAndResumed)
{
    for (int p = 1; p <= 5; ++p)
        for (int typ = 1; typ <= 3; ++typ)
            storeDocument(p, typ, scanJpg({QStringLiteral("Stavba číslo %1").arg(p * 10 + typ)}));
    ASSERT_NO_FATAL_FAILURE(start(QString::fromUtf8(kRegister)));
    auto* status = form->findChild<documents::IndexStatus*>(QStringLiteral("indexStatus"));
    auto* stopButton = form->findChild<QAbstractButton*>(QStringLiteral("indexButton"));
    QSignalSpy finished(status->indexer(), &fulltext::Indexer::finished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopButton->isVisible(); }, 30000));
    EXPECT_EQ(stopButton->text(), QStringLiteral("Zastavit"));
    QTest::mouseClick(stopButton, Qt::LeftButton);
    ASSERT_TRUE(finished.wait(60000) || finished.size() == 1);
    const int first = finished.first().at(0).toInt();
    ASSERT_TRUE(finished.first().at(1).toBool()) << "the indexer ended before the stop";
    EXPECT_LT(first, 15);
    EXPECT_EQ(stopButton->text(), QStringLiteral("Pokračovat"));
    EXPECT_TRUE(form->findChild<QLabel*>(QStringLiteral("indexProgress"))
                    ->text()
                    .startsWith(QStringLiteral("Indexování dokladů zastaveno")));
    // Stopped stays stopped: a store does not restart it, only the user's command does.
    status->start();
    ASSERT_TRUE(status->indexer()->wait(30000));
    EXPECT_EQ(database().scalar(QStringLiteral("select count(*) from dokladya_text")).toInt(), first);
    QTest::mouseClick(stopButton, Qt::LeftButton);
    ASSERT_TRUE(finished.wait(120000) || finished.size() == 2);
    EXPECT_EQ(first + finished.at(1).at(0).toInt(), 15);
    EXPECT_FALSE(finished.at(1).at(1).toBool());
    EXPECT_EQ(database().scalar(QStringLiteral("select count(*) from dokladya_text")).toInt(), 15);
}

// ---------------------------------------------------------------- history

TEST_F(FindAll, ClientChangeShowsInHistoryAndOldValuesArePutBack)
{
    ASSERT_NO_FATAL_FAILURE(start(QString::fromUtf8(kRegister)));
    // The triggers exist once the window is up; another client changes invoice 2.
    const auto& s = database().settings();
    QStringList args = {QStringLiteral("-h"), s.host, QStringLiteral("-P"), QString::number(s.port),
                        QStringLiteral("-u"), s.user};
    if (!s.password.isEmpty())
        args << QStringLiteral("-p") + s.password;
    args << QStringLiteral("--default-character-set=utf8mb4") << s.database << QStringLiteral("-e")
         << QStringLiteral("update ledrana set nazev = 'Omyl s.r.o.' where por_cis = 2; "
                           "update ledrana set castka = 999 where por_cis = 2");
    QString out;
    ASSERT_EQ(testenv::run(QStringLiteral("mariadb"), args, &out), 0) << out.toStdString();
    form->invoiceList().reopen();
    clickRow(2);

    // Opens the history by its key and puts back the old value of a column.
    auto restore = [&](const QString& column, const QString& oldShown) {
        EXPECT_TRUE(testenv::runModal(
            [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::ControlModifier); },
            [&](QWidget* dialog) {
                auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("historyTable"));
                ASSERT_TRUE(table);
                // The client's two updates, newest first.
                ASSERT_EQ(table->rowCount(), 2);
                EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("castka"));
                EXPECT_EQ(table->item(1, 3)->text(), QStringLiteral("nazev"));
                EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("oprava"));
                int row = -1;
                for (int r = 0; r < table->rowCount() && row < 0; ++r)
                    if (table->item(r, 3)->text() == column)
                        row = r;
                ASSERT_GE(row, 0);
                EXPECT_EQ(table->item(row, 4)->text(), oldShown);
                EXPECT_TRUE(table->item(row, 1)->text().startsWith(s.user + QLatin1Char('@')));
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                                  table->visualRect(table->model()->index(row, 4)).center());
                auto* restoreButton = dialog->findChild<QPushButton*>(QStringLiteral("restoreButton"));
                ASSERT_TRUE(restoreButton->isEnabled());
                QTest::mouseClick(restoreButton, Qt::LeftButton);
            }));
    };
    // The key pressed in the entry panel's first field, as after start-up: its exit check must
    // not renumber the record the value goes into.
    QTest::mouseClick(form->findChild<QWidget*>(QStringLiteral("editdruh")), Qt::LeftButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    restore(QStringLiteral("nazev"), QStringLiteral("Alfa a.s."));
    EXPECT_EQ(form->entryPanel().state(), entry::EntryPanel::State::EditFromList);
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("EditNAZEV"))->text(), QStringLiteral("Alfa a.s."));
    // A second value while the panel edits the record: the first one stays.
    restore(QStringLiteral("castka"), QStringLiteral("1234.50"));
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("EditNAZEV"))->text(), QStringLiteral("Alfa a.s."));
    // Nothing is written before "Zapsat".
    EXPECT_EQ(database().scalar(QStringLiteral("select nazev from ledrana where por_cis = 2")).toString(),
              QStringLiteral("Omyl s.r.o."));
    QTest::mouseClick(button("ColorButton3"), Qt::LeftButton);
    EXPECT_EQ(database().scalar(QStringLiteral("select nazev from ledrana where por_cis = 2")).toString(),
              QStringLiteral("Alfa a.s."));
    EXPECT_DOUBLE_EQ(database().scalar(QStringLiteral("select castka from ledrana where por_cis = 2")).toDouble(),
                     1234.5);
    EXPECT_EQ(database().scalar(QStringLiteral("select concat(cislo, '/', cis_fak) from ledrana where por_cis = 2")),
              QStringLiteral("1/F-2"));
    // The restore is itself in the history.
    EXPECT_EQ(database()
                  .scalar(QStringLiteral("select count(*) from ledrana_historie h join ledrana l on l.id = h.zaznam "
                                         "where l.por_cis = 2 and h.sloupec = 'nazev' and h.stara = 'Omyl s.r.o.'"))
                  .toInt(),
              1);
}

TEST_F(FindAll, HistoryNeverDropsARecordBeingEntered)
{
    ASSERT_NO_FATAL_FAILURE(start(QString::fromUtf8(kRegister)));
    // A new record from the side panel; the list stands on it, its name is being typed.
    QTest::mouseClick(button("ColorButton13"), Qt::LeftButton);
    ASSERT_EQ(form->entryPanel().state(), entry::EntryPanel::State::NewEntry);
    auto* name = form->findChild<QLineEdit*>(QStringLiteral("EditNAZEV"));
    QTest::mouseClick(name, Qt::LeftButton);
    testenv::typeText(name, QStringLiteral("Nová firma"));
    EXPECT_TRUE(testenv::runModal(
        [&] { QTest::keyClick(name, Qt::Key_H, Qt::ControlModifier); },
        [&](QWidget* dialog) {
            auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("historyTable"));
            ASSERT_GE(table->rowCount(), 1);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                              table->visualRect(table->model()->index(0, 5)).center());
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("restoreButton")), Qt::LeftButton);
        }));
    EXPECT_EQ(app::MessageDialog::takeShown().size(), 1);
    EXPECT_EQ(form->entryPanel().state(), entry::EntryPanel::State::NewEntry);
    EXPECT_EQ(name->text(), QStringLiteral("Nová firma"));
}

TEST_F(FindAll, UserWithoutTriggerRightWorksOnWithoutHistory)
{
    // A workstation whose user may not create triggers: told once in the status line, no
    // error box, and the register and the document search work as before.
    m_user = QStringLiteral("fa_notrigger");
    const QString account = QStringLiteral("'fa_notrigger'@'%'");
    database().exec(QStringLiteral("drop user if exists ") + account);
    database().exec(QStringLiteral("create user ") + account + QStringLiteral(" identified by 'fa_notrigger'"));
    database().exec(QStringLiteral("grant select, insert, update, delete, create, create temporary tables, "
                                   "lock tables on `%1`.* to %2")
                        .arg(database().name(), account));
    storeDocument(2, 1, textPdf({QStringLiteral("Oprava: střecha garáže")}));
    ASSERT_NO_FATAL_FAILURE(start(QString::fromUtf8(kRegister)));
    EXPECT_TRUE(form->findChild<QStatusBar*>(QStringLiteral("StatusBar1"))
                    ->currentMessage()
                    .startsWith(QStringLiteral("Historie změn se nezapisuje")));
    EXPECT_EQ(database()
                  .scalar(QStringLiteral("select count(*) from information_schema.triggers where "
                                         "trigger_schema = database() and trigger_name like 'ledrana\\_historie%'"))
                  .toInt(),
              0);
    auto* status = form->findChild<documents::IndexStatus*>(QStringLiteral("indexStatus"));
    ASSERT_TRUE(status->indexer()->wait(60000));
    searchDocuments(QStringLiteral("strecha"));
    EXPECT_EQ(listed(), (QList<int>{2}));
    EXPECT_TRUE(app::MessageDialog::takeShown().isEmpty());
    form.reset();
    database().exec(QStringLiteral("drop user ") + account);
}

// ---------------------------------------------------------------- overdue

TEST_F(FindAll, OverdueSelectionTakesUnpaidPastTheirDueDate)
{
    ASSERT_NO_FATAL_FAILURE(start(
        QStringLiteral("(1, 'FP', 1, '2020-01-05', '12345678', 'Zaplaceno', 'F-1', 500.00, '2020-01-20', 500.00),"
                       "(2, 'FP', 2, '2020-01-06', '12345678', 'Neuhrazeno', 'F-2', 600.00, '2020-02-01', 0),"
                       "(3, 'FP', 3, '2020-01-07', '12345678', 'Bez platby', 'F-3', 700.00, '2020-02-01', NULL),"
                       "(4, 'FP', 4, '2020-01-08', '12345678', 'Bez splatnosti', 'F-4', 800.00, NULL, 0),"
                       "(5, 'FP', 5, '2020-01-09', '12345678', 'Budoucí', 'F-5', 900.00, '2099-01-01', 0),"
                       "(6, 'FP', 6, '2020-01-10', '12345678', 'Částečně', 'F-6', 1000.00, '2020-03-01', 400.00)")));
    auto zapl = [&] {
        const QList<app::GridColumn>& cols = testenv::child<list::ListModel>(form.get(), "listModel")->columns();
        int c = 0;
        while (c < cols.size() && cols[c].field.compare(QStringLiteral("ZAPL"), Qt::CaseInsensitive) != 0)
            ++c;
        std::map<int, QVariant> marks;
        for (int r = 0; r < testenv::child<list::ListModel>(form.get(), "listModel")->rowCount(); ++r)
            marks[listed()[r]] =
                testenv::child<list::ListModel>(form.get(), "listModel")->index(r, c).data(Qt::DisplayRole);
        return marks;
    };
    const auto before = zapl();
    chooseFromMenu("Vybratneuhrazene1");
    EXPECT_EQ(listed(), (QList<int>{2, 3, 6}));
    EXPECT_TRUE(action("Vybratneuhrazene1")->isChecked());
    EXPECT_TRUE(button("ColorButton15")->isEnabled());
    for (const auto& [porCis, mark] : zapl())
        EXPECT_EQ(mark, before.at(porCis)) << porCis;
    chooseFromMenu("Celseznam1");
    EXPECT_EQ(listed().size(), 6);

    // Once everything is paid nothing is overdue: the user is told, the list stays whole.
    database().exec(QStringLiteral("update ledrana set zaplaceno = castka"));
    form->invoiceList().reopen();
    QTest::keyClick(grid, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(listed().size(), 6);
    EXPECT_EQ(app::MessageDialog::takeShown().size(), 1);
    EXPECT_TRUE(action("Celseznam1")->isChecked());
}

} // namespace

// The list grid: the cell-drawing rule read back from pixels, column widths, the double
// click, shared access letters and leaving the entry panel.
#include "app/messagedialog.h"
#include "base/progdir.h"
#include "entry/entrypanel.h"
#include "findchild.h"
#include "list/gridview.h"
#include "list/invoicelist.h"
#include "list/listmodel.h"
#include "testdb.h"
#include "testenv.h"
#include "window/tform3.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using Answer = app::MessageDialog::Answer;

using app::MessageDialog;

namespace {

struct GridTest : ::testing::Test
{
    static testenv::TestDb* db;
    static void SetUpTestSuite()
    {
        db = new testenv::TestDb(QStringLiteral("grid"));
        db->exec("insert into ledrana (id, por_cis, druh, ico, nazev, castka, zaplaceno) values "
                 "(1, 10, 'FP', '1', 'Placeno', 100, 100), (2, 11, 'FV', '2', 'Neplaceno', 200, 0), "
                 "(3, 12, 'FP', '3', 'S dokladem', 0.6, NULL)");
        db->exec("insert into dokladya (ico, typ, por_cis) values ('3', 1, 12)");
    }
    static void TearDownTestSuite() { delete db; }
    void SetUp() override
    {
        const QString dir = testenv::tmpDir() + "/grid";
        QDir().mkpath(dir);
        base::setProgramDirForTests(dir);
        db->writeSettingsFile(dir);
        MessageDialog::takeShown();
        form = std::make_unique<Tform3>();
        form->resize(996, 669);
        form->show();
        QApplication::processEvents();
    }
    void TearDown() override { form->close(); }

    int column(const char* field) const
    {
        const auto& cols = control<list::ListModel>("listModel")->columns();
        for (int i = 0; i < cols.size(); ++i)
            if (cols[i].field == QLatin1String(field))
                return i;
        return -1;
    }
    // The colours inside a cell, as drawn.
    QSet<QRgb> cellColours(const QImage& img, int row, const char* field) const
    {
        const QRect r = control<list::GridView>("RxDBGrid1")
                            ->visualRect(control<list::ListModel>("listModel")->index(row, column(field)));
        QSet<QRgb> colours;
        for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
            for (int x = r.left() + 2; x < r.right() - 1; ++x)
                colours.insert(img.pixel(x, y) & 0xFFFFFF);
        return colours;
    }
    // A control of the window, by its design name.
    template <typename T = QPushButton>
    T* control(const char* name) const
    {
        return testenv::child<T>(form.get(), QString::fromLatin1(name));
    }
    std::unique_ptr<Tform3> form;
};
testenv::TestDb* GridTest::db = nullptr;

TEST_F(GridTest, CellDrawingRule)
{
    form->invoiceList().moveTo(0); // the paid row is current, its name cell the current cell
    control<list::GridView>("RxDBGrid1")
        ->selectionModel()
        ->setCurrentIndex(control<list::ListModel>("listModel")->index(0, column("NAZEV")),
                          QItemSelectionModel::NoUpdate);
    QApplication::processEvents();
    const QImage img = control<list::GridView>("RxDBGrid1")->viewport()->grab().toImage();
    // Paid mark: solid green, even in the current row; unpaid: solid red. No letter shows.
    EXPECT_EQ(cellColours(img, 0, "ZAPL"), QSet<QRgb>{0x008000});
    EXPECT_EQ(cellColours(img, 1, "ZAPL"), QSet<QRgb>{0xFF0000});
    EXPECT_EQ(cellColours(img, 2, "ZAPL"), QSet<QRgb>{0xFF0000});
    // Document mark: silver with a readable "D"; without a document the grid's background.
    const QSet<QRgb> doc = cellColours(img, 2, "typ");
    EXPECT_TRUE(doc.contains(0xC0C0C0));
    EXPECT_GT(doc.size(), 1);
    EXPECT_FALSE(cellColours(img, 1, "typ").contains(0xC0C0C0));
    // The current cell is yellow.
    EXPECT_TRUE(cellColours(img, 0, "NAZEV").contains(0xFFFF00));
    EXPECT_FALSE(cellColours(img, 1, "NAZEV").contains(0xFFFF00));
}

TEST_F(GridTest, LeavingTheEntryPanel)
{
    // Load a record into the entry query with unsaved changes.
    auto load = [&](const char* castka, const char* nazev) {
        form->setEntryMode();
        form->entryQuery().setSql("select * from ledrana where id = 2");
        form->entryQuery().open();
        form->entryQuery().setValue("castka", QString::fromLatin1(castka));
        form->entryQuery().setValue("nazev", QString::fromLatin1(nazev));
    };
    // Amount and name: asked; "zpět" keeps the changes and the panel.
    load("1200", "Nová firma");
    MessageDialog::queueAnswers({Answer::Second});
    form->RxDBGrid1Enter();
    auto shown = MessageDialog::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("Pozor - neuložené změny v záznamu"));
    EXPECT_EQ(shown[0].buttons, (QStringList{"ingorovat", "zpět"}));
    EXPECT_EQ(form->entryQuery().state(), db::Dataset::State::Edit);
    EXPECT_TRUE(form->entryPanelVisible());
    EXPECT_FALSE(control("ColorButton1")->isEnabled());
    // "ingorovat" drops them and turns to the list.
    MessageDialog::queueAnswers({Answer::First});
    form->RxDBGrid1Enter();
    EXPECT_EQ(MessageDialog::takeShown().size(), 1);
    EXPECT_EQ(form->entryQuery().state(), db::Dataset::State::Browse);
    EXPECT_EQ(form->entryQuery().asString("nazev"), QStringLiteral("Neplaceno"));
    EXPECT_FALSE(form->entryPanelVisible());
    EXPECT_TRUE(control("ColorButton1")->isEnabled());
    // An amount that rounds to 0, or no name: dropped without a question.
    for (auto [castka, nazev] : {std::pair{"0.4", "Firma"}, std::pair{"500", ""}}) {
        load(castka, nazev);
        form->RxDBGrid1Enter();
        EXPECT_TRUE(MessageDialog::takeShown().isEmpty()) << castka;
        EXPECT_FALSE(form->entryPanelVisible());
    }
    EXPECT_EQ(db->scalar("select nazev from ledrana where id = 2").toString(), QStringLiteral("Neplaceno"));
    // With the entry query closed nothing changes.
    form->entryQuery().close();
    form->setEntryMode();
    form->RxDBGrid1Enter();
    EXPECT_TRUE(form->entryPanelVisible());
}

TEST_F(GridTest, ColumnsFitOnceTheListIsOpenAndTheLayoutKeepsThem)
{
    auto* grid = form->findChild<list::GridView*>("RxDBGrid1");
    ASSERT_TRUE(grid);
    // The marks keep their own narrow widths.
    EXPECT_EQ(grid->columnWidth(column("ZAPL")), 18);
    EXPECT_EQ(grid->columnWidth(column("typ")), 15);
    // "Auto" columns take the field's display width: a long name is not cut.
    const int name = grid->columnWidth(column("NAZEV"));
    QFont font =
        testenv::child<list::ListModel>(form.get(), "listModel")
            ->data(testenv::child<list::ListModel>(form.get(), "listModel")->index(0, column("NAZEV")), Qt::FontRole)
            .value<QFont>();
    EXPECT_GE(name, QFontMetrics(font).horizontalAdvance(QStringLiteral("Komerční banka, a.s.")));
    EXPECT_GT(grid->columnWidth(column("D_TEXT")), 76);
    // The layout file then keeps the fitted widths for the next start.
    QList<int> widths;
    for (int c = 0; c < testenv::child<list::ListModel>(form.get(), "listModel")->columnCount(); ++c)
        widths << grid->columnWidth(c);
    form->close();
    form = std::make_unique<Tform3>();
    form->show();
    QApplication::processEvents();
    grid = form->findChild<list::GridView*>("RxDBGrid1");
    for (int c = 0; c < testenv::child<list::ListModel>(form.get(), "listModel")->columnCount(); ++c)
        EXPECT_EQ(grid->columnWidth(c), widths[c])
            << testenv::child<list::ListModel>(form.get(), "listModel")->fieldName(c).toStdString();
    QFile::remove(base::programDir() + "seznam.ini");
}

// A double click on an empty list starts a new record, as on a row whose amount is 0.
TEST(GridEmptyList, DoubleClickStartsANewRecord)
{
    testenv::TestDb db(QStringLiteral("gridnew"));
    const QString dir = testenv::tmpDir() + "/gridnew";
    QDir().mkpath(dir);
    base::setProgramDirForTests(dir);
    db.writeSettingsFile(dir);
    MessageDialog::setAutoAnswer(true, Answer::First);
    db.exec("insert into ledrana (id, por_cis, druh, ico, nazev, castka) values (1, 10, 'FP', '1', 'Jediná', 100)");
    auto form = std::make_unique<Tform3>();
    form->show();
    QApplication::processEvents();
    testenv::child<QTimer>(form.get(), "Timer1")->stop();
    auto* grid = form->findChild<list::GridView*>("RxDBGrid1");
    auto* menu = form->findChild<QMenu*>("PopupMenu1");
    ASSERT_TRUE(grid && menu);
    // The list re-read after every row went leaves it empty.
    db.exec("delete from ledrana");
    const QPoint at(40, 40);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &request);
    ASSERT_TRUE(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_C); // "&Celý seznam"
    QApplication::processEvents();
    ASSERT_EQ(testenv::child<list::ListModel>(form.get(), "listModel")->rowCount(), 0);
    MessageDialog::takeShown();

    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    EXPECT_TRUE(MessageDialog::takeShown().isEmpty());
    EXPECT_EQ(db.scalar("select count(*) from ledrana").toInt(), 1);
    EXPECT_EQ(testenv::child<list::ListModel>(form.get(), "listModel")->rowCount(), 1);
    EXPECT_EQ(form->entryPanel().state(), entry::EntryPanel::State::NewEntry);
    form->close();
    form.reset();
    MessageDialog::setAutoAnswer(false);
}

TEST_F(GridTest, SharedAccessLetterPressesTheFirstButtonEveryTime)
{
    // "So&učet Kč" and "&Ukaž doklad" share Alt+U: every press gives the sum (first in the
    // tab order), never the document window.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    MessageDialog::setAutoAnswer(true, Answer::First);
    auto* sumPanel = form->findChild<QLabel*>("LMDPanelFill1");
    auto* documents = form->findChild<QWidget*>("Tsken");
    ASSERT_TRUE(sumPanel && documents);
    for (int press = 0; press < 3; ++press) {
        sumPanel->hide();
        QTest::keyClick(form.get(), Qt::Key_U, Qt::AltModifier);
        QApplication::processEvents();
        EXPECT_TRUE(sumPanel->isVisible()) << press;
        EXPECT_FALSE(documents->isVisible()) << press;
    }
    MessageDialog::setAutoAnswer(false);
}

// Tab from the last field goes through the button column, "Zapsat" first, and ends on "?".
TEST_F(GridTest, EntryPanelTabOrderEndsFieldsOnZapsat)
{
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    MessageDialog::setAutoAnswer(true, Answer::First);
    QTest::mouseClick(form->findChild<QPushButton*>("ColorButton13"), Qt::LeftButton); // "&Nový záznam"
    QApplication::processEvents();
    auto* paid = form->findChild<QWidget*>("suiDBEdit1");
    ASSERT_TRUE(paid && paid->isVisible());
    QTest::mouseClick(paid, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), paid);
    MessageDialog::takeShown();
    for (const char* next : {"ColorButton3", "ColorButton2", "ColorButton4", "ColorButton6", "ColorButton5",
                             "ColorButton10", "NovyZDokladu2", "NovyZeSkenu2", "suiButton1"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(next));
    }
    EXPECT_TRUE(MessageDialog::takeShown().isEmpty());
    MessageDialog::setAutoAnswer(false);
}

// The grid's context menu: the sum panel goes while the menu is open and stays away after
// it; when the menu closes, the grid's focus-in handler (leaving the entry panel) runs again.
TEST_F(GridTest, ContextMenuHidesTheSumAndReentersTheGrid)
{
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* grid = form->findChild<list::GridView*>("RxDBGrid1");
    auto* menu = form->findChild<QMenu*>("PopupMenu1");
    auto* sumPanel = form->findChild<QLabel*>("LMDPanelFill1");
    auto* sum = form->findChild<QPushButton*>("ColorButton14");
    ASSERT_TRUE(grid && menu && sumPanel && sum);
    ASSERT_TRUE(sum->isEnabled());
    QTest::mouseClick(sum, Qt::LeftButton);
    ASSERT_TRUE(sumPanel->isVisible());

    const QPoint at = grid->visualRect(testenv::child<list::ListModel>(form.get(), "listModel")->index(0, 2)).center();
    auto openMenu = [&] {
        QTest::mousePress(grid->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &request);
        QTest::mouseRelease(grid->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QApplication::processEvents();
    };
    openMenu();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_FALSE(sumPanel->isVisible());
    QTest::keyClick(menu, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(sumPanel->isVisible());

    // A record in the entry panel ("Oprava"); the right click in the grid leaves the panel,
    // and so does the return from the menu.
    QTest::mouseClick(form->findChild<QPushButton*>("ColorButton1"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(form->entryPanel().state(), entry::EntryPanel::State::EditFromList);
    int left = 0;
    QObject::connect(&form->entryPanel(), &entry::EntryPanel::stateChanged, form.get(),
                     [&](entry::EntryPanel::State s) { left += s == entry::EntryPanel::State::ListMode; });
    openMenu();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(left, 1);
    QTest::keyClick(menu, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(left, 2);
}

} // namespace

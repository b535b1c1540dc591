// Cover sheets and the list print from the main window, read back from the PDFs they make.
#include "app/guard.h"
#include "app/messagedialog.h"
#include "base/progdir.h"
#include "db/sqltext.h"
#include "findchild.h"
#include "list/gridview.h"
#include "list/invoicelist.h"
#include "list/listmodel.h"
#include "list/selection.h"
#include "printing/printtable.h"
#include "printing/runreport.h"
#include "report/report.h"
#include "testdb.h"
#include "testenv.h"
#include "window/tform3.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using Answer = app::MessageDialog::Answer;

using app::MessageDialog;

namespace {

// Each test clears the database, inserts its ledrana rows and only then calls start(), which
// builds the window. Rows changed after start() stand for changes another workstation made after
// the list was read.
struct PrintTest : ::testing::Test
{
    // One test database serves the whole suite and is deleted after the last test; tests share it,
    // so each one begins with db->clear().
    static testenv::TestDb* db;
    static void SetUpTestSuite() { db = new testenv::TestDb(QStringLiteral("print")); }
    static void TearDownTestSuite() { delete db; }

    // Prepares a fresh program directory holding the two shipped templates and a settings file
    // that names the company. It makes dialogs answer themselves, sends every preview into pages,
    // then shows a new window. The default company is the name the cover sheets are checked for.
    void start(const QString& company = QStringLiteral("Naše firma s.r.o."))
    {
        dir = testenv::tmpDir() + "/print";
        // Emptied first so that a template removed or overwritten by an earlier test, and an old
        // out.pdf, do not carry over.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        for (const char* t : {"pruvodka.fr3", "seznam.fr3"})
            QFile::copy(testenv::sourceDir() + "/templates/" + t, dir + "/" + t);
        base::setProgramDirForTests(dir);
        db->writeSettingsFile(dir, QStringLiteral("[Firma]\nNazev=%1\n").arg(company));
        // Dialogs take their first answer at once instead of blocking; takeShown on the next line
        // throws away texts recorded before this test.
        MessageDialog::setAutoAnswer(true, Answer::First);
        MessageDialog::takeShown();
        pages.clear();
        // Instead of opening a preview window, each report is exported to one fixed PDF, read back
        // with pdftotext and appended to pages. One preview therefore adds exactly one entry, and
        // a later preview overwrites the PDF but not the text already taken.
        printing::setPreviewHook([this](report::Report& r) {
            const QString pdf = dir + "/out.pdf";
            r.exportPdf(pdf);
            QString text;
            testenv::run("pdftotext", {"-layout", pdf, "-"}, &text);
            pages << text;
        });
        form = std::make_unique<Tform3>();
        form->show();
        // Lets the shown window finish its pending events before the test drives it.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The hook captures this, so it is removed before the fixture goes away.
        printing::setPreviewHook({});
        // form stays null when start() was never called.
        if (form)
            form->close();
        MessageDialog::setAutoAnswer(false);
    }
    // Adds one invoice row where cislo equals id and por_cis is 1000 + id, so id 3 gets register
    // number 1003. Only nazev goes through db::quote. druh, ico and cisFak go between single
    // quotes as given, and castka and zaplaceno go unquoted, so those two may be numbers or NULL.
    void insert(int id, const char* druh, const char* castka, const char* cisFak, const char* nazev,
                const char* zaplaceno = "0", const char* ico = "12345678")
    {
        db->exec(
            QStringLiteral("insert into ledrana (id, por_cis, druh, cislo, ico, nazev, cis_fak, castka, zaplaceno) "
                           "values (%1, %2, '%3', %1, '%4', %5, '%6', %7, %8)")
                .arg(id)
                .arg(1000 + id)
                .arg(druh, ico, db::quote(QString::fromUtf8(nazev)), cisFak, castka, zaplaceno));
    }
    // Adds whole rows to the grid's selection by row position. Select keeps rows marked earlier,
    // so a test calls clearSelection to start over.
    void mark(const QList<int>& rows)
    {
        for (int r : rows)
            control<list::GridView>("RxDBGrid1")
                ->selectionModel()
                ->select(control<list::ListModel>("listModel")->index(r, 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Returns the texts of the dialogs shown since the last call and clears them, which is also
    // how a test discards messages it does not check.
    QStringList messages()
    {
        QStringList out;
        for (const auto& s : MessageDialog::takeShown())
            out << s.text;
        return out;
    }
    QString dir;
    // One entry per preview, each the whole PDF text with a form feed between pages.
    QStringList pages;
    // A control of the window, by its design name.
    template <typename T = QPushButton>
    T* control(const char* name) const
    {
        return testenv::child<T>(form.get(), QString::fromLatin1(name));
    }
    std::unique_ptr<Tform3> form;
};
testenv::TestDb* PrintTest::db = nullptr;

// Each case is the row with id i + 1, and the test loads that record into the entry panel itself,
// so the check runs on the case's own row.
TEST_F(PrintTest, SingleCoverSheetChecks)
{
    db->clear();
    // The cases show that 0.5 still counts as a zero amount while 0.6 prints. They also show that
    // only an exact FV is refused, since a lowercase fv and an empty kind both print.
    struct Case
    {
        const char* druh;
        const char* castka;
        const char* message; // nullptr: the sheet is printed
    } cases[] = {{"FP", "0.4", "POZOR - nulová částka v záznamu!"},
                 {"FP", "0.5", "POZOR - nulová částka v záznamu!"},
                 {"FP", "0.6", nullptr},
                 {"FP", "1.5", nullptr},
                 {"FV", "100", "Pouze u přijatých faktur!"},
                 {"fv", "100", nullptr},
                 {"", "100", nullptr}};
    int id = 1;
    for (const Case& c : cases)
        insert(id++, c.druh, c.castka, "F1", "Dodavatel \"Ú\" a syn");
    start();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        form->invoiceList().moveTo(i);
        form->entryQuery().setSql(QStringLiteral("select * from ledrana where id = %1").arg(i + 1));
        form->entryQuery().open();
        // Cleared for each case so that the size check below counts only this click.
        pages.clear();
        form->ColorButton5Click();
        const QStringList shown = messages();
        if (cases[i].message) {
            EXPECT_EQ(shown, QStringList{QString::fromUtf8(cases[i].message)}) << i;
            EXPECT_TRUE(pages.isEmpty());
        } else {
            EXPECT_TRUE(shown.isEmpty()) << i << shown.join('|').toStdString();
            ASSERT_EQ(pages.size(), 1) << i;
            // A name with double quotes and an accented letter must reach the sheet unchanged.
            EXPECT_TRUE(pages[0].contains(QStringLiteral("Dodavatel \"Ú\" a syn")));
            EXPECT_TRUE(pages[0].contains(QStringLiteral("Naše firma s.r.o.")));
            // The register number is 1000 + id, for example 1003 for the third case.
            EXPECT_TRUE(pages[0].contains(QString::number(1000 + i + 1)));
        }
    }
    // A pending change of the list's row refuses first.
    form->listQuery().edit();
    // Editing a field leaves an unsaved change in the list's row; cancel at the end discards it.
    form->listQuery().setValue("d_text", QStringLiteral("x"));
    form->ColorButton5Click();
    EXPECT_EQ(messages(), QStringList{"POZOR - neuložené změny záznamu!"});
    form->listQuery().cancel();
}

TEST_F(PrintTest, BatchOfCoverSheets)
{
    db->clear();
    // Rows are listed in id order, so row r holds id r + 1; ids 2 and 5 are the issued ones.
    insert(1, "FP", "100", "C-300", "Třetí");
    insert(2, "FV", "200", "A-100", "Vydaná");
    insert(3, "FP", "0", "B-200", "Nulová");
    insert(4, "FP", "400", "A-050", "Neoznačená");
    insert(5, "FV", "500", "Z-1", "Vydaná 2");
    start();
    form->clrbutton1Click();
    EXPECT_EQ(messages(), QStringList{"Žádné vybrané záznamy pro tisk průvodky!"});

    mark({1, 4}); // issued invoices only
    form->clrbutton1Click();
    EXPECT_EQ(messages(), QStringList{"Žádný záznam o přijaté faktuře pro tisk průvodky!"});
    EXPECT_TRUE(pages.isEmpty());

    control<list::GridView>("RxDBGrid1")->clearSelection();
    // Marks id 1 (C-300), id 2 (issued) and id 3 (zero amount, B-200), while the current row is
    // the unmarked id 4, which must not print.
    mark({0, 1, 2});
    form->invoiceList().moveTo(3);
    form->clrbutton1Click();
    EXPECT_TRUE(messages().isEmpty());
    ASSERT_EQ(pages.size(), 1);
    // Received invoices only, a sheet each, by invoice number; the zero amount prints too.
    const QString text = pages[0];
    // B-200 comes before C-300 although its id is higher, because sheets go by invoice number and
    // not by list order.
    const int b = text.indexOf("B-200"), c = text.indexOf("C-300");
    EXPECT_GE(b, 0);
    EXPECT_GT(c, b);
    EXPECT_FALSE(text.contains("A-100"));
    EXPECT_FALSE(text.contains("Neoznačená"));
    // The list keeps its row and marks.
    EXPECT_EQ(form->listQuery().recNo(), 3);
    EXPECT_EQ(form->invoiceList().markedRows(), (QList<int>{0, 1, 2}));
    // The print table is this workstation's own and stays after the print.
    EXPECT_EQ(form->connection().scalar("select count(*) from _protisk").toInt(), 5);
    EXPECT_THROW(db->scalar("select count(*) from _protisk"), db::Error);
}

// Marks and the current row belong to invoices: Ctrl+clicks, then a command of the grid's
// context menu that reorders or narrows the list, then the sum and the batch of cover
// sheets act on the invoices the user marked, not on the rows now at the same places.
TEST_F(PrintTest, MarksFollowTheirInvoicesThroughOrderingAndNarrowing)
{
    db->clear();
    // By register number ids 1..5; by name the reverse.
    insert(1, "FP", "100", "C-1", "Eta");
    insert(2, "FP", "20", "C-2", "Epsilon");
    insert(3, "FV", "3", "C-3", "Delta");
    insert(4, "FP", "4000", "C-4", "Beta");
    insert(5, "FP", "50000", "C-5", "Alfa");
    start();
    auto* grid = form->findChild<list::GridView*>("RxDBGrid1");
    auto* menu = form->findChild<QMenu*>("PopupMenu1");
    auto* sum = form->findChild<QPushButton*>("ColorButton14");
    auto* sheets = form->findChild<QPushButton*>("clrbutton1");
    auto* sumPanel = form->findChild<QLabel*>("LMDPanelFill1");
    ASSERT_TRUE(grid && menu && sum && sheets && sumPanel);
    list::InvoiceList& list = form->invoiceList();
    // Rows are found by id, since sorting and narrowing move invoices to other positions.
    const int idField = form->listQuery().fieldIndex("id");
    auto rowOf = [&](long long id) {
        for (int r = 0; r < form->listQuery().recordCount(); ++r)
            if (form->listQuery().valueAt(r, idField).toLongLong() == id)
                return r;
        return -1;
    };
    auto currentId = [&] { return form->listQuery().valueAt(form->listQuery().recNo(), idField).toLongLong(); };
    // Ctrl-clicks column 2 in the invoice's current row, which toggles its mark and makes it the
    // current row.
    auto ctrlClick = [&](long long id) {
        const QRect cell =
            grid->visualRect(testenv::child<list::ListModel>(form.get(), "listModel")->index(rowOf(id), 2));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    };
    // Opens the grid's context menu with a mouse context-menu event on row 0. It waits up to 50 ×
    // 10 ms for the menu to appear, then picks a command by its accelerator key.
    auto menuCommand = [&](Qt::Key key) {
        const QPoint at =
            grid->visualRect(testenv::child<list::ListModel>(form.get(), "listModel")->index(0, 2)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
        for (int i = 0; i < 50 && !menu->isVisible(); ++i)
            QTest::qWait(10);
        ASSERT_TRUE(menu->isVisible());
        QTest::keyClick(menu, key);
        QApplication::processEvents();
    };

    ctrlClick(1);
    ctrlClick(2);
    // Marks are kept in the order the ids were clicked.
    ASSERT_EQ(list.markedIds(), (QList<long long>{1, 2}));
    ASSERT_EQ(currentId(), 2);

    // Sorting by name reverses the rows: id 1 (Eta) moves to row 4 and id 2 to row 3. The marks
    // follow to rows 3 and 4, and markedIds lists the ids in their new row order.
    menuCommand(Qt::Key_N); // "Setřídit podle &názvu"
    ASSERT_EQ(rowOf(1), 4);
    EXPECT_EQ(list.markedIds(), (QList<long long>{2, 1}));
    EXPECT_EQ(form->invoiceList().markedRows(), (QList<int>{3, 4}));
    EXPECT_EQ(currentId(), 2);

    ASSERT_TRUE(sum->isEnabled());
    QTest::mouseClick(sum, Qt::LeftButton);
    // Only the two marked received invoices add up, 100 + 20 shown as -120. The 50000 and 4000 of
    // ids 5 and 4, which now stand at rows 0 and 1, are not counted.
    EXPECT_EQ(sumPanel->text(), QStringLiteral("Součet výběru Kč: -120"));

    ASSERT_TRUE(sheets->isEnabled());
    pages.clear();
    QTest::mouseClick(sheets, Qt::LeftButton);
    EXPECT_TRUE(messages().isEmpty());
    ASSERT_EQ(pages.size(), 1);
    // Sheets are printed for the two marked invoices only.
    for (const char* marked : {"C-1", "C-2"})
        EXPECT_TRUE(pages[0].contains(marked)) << marked;
    for (const char* other : {"C-3", "C-4", "C-5"})
        EXPECT_FALSE(pages[0].contains(other)) << other;

    // Narrowing re-reads the list: the issued invoice stays marked and current, the
    // received ones are no longer listed and lose their marks for good.
    ctrlClick(3);
    // Id 3, the only issued invoice, is now marked as well and is the current row.
    ASSERT_EQ(currentId(), 3);
    // Keeps only rows of the current row's kind FV, so one row stays and the marks of ids 1 and 2
    // are dropped.
    menuCommand(Qt::Key_B); // "Vy&brat všechny podle druhu"
    ASSERT_EQ(form->listQuery().recordCount(), 1);
    EXPECT_EQ(list.markedIds(), (QList<long long>{3}));
    EXPECT_EQ(currentId(), 3);
    // Back to all five rows, and ids 1 and 2 remain unmarked.
    menuCommand(Qt::Key_C); // "&Celý seznam"
    ASSERT_EQ(form->listQuery().recordCount(), 5);
    EXPECT_EQ(list.markedIds(), (QList<long long>{3}));
}

// "Tisk průvodky" acts on the record in the entry panel: none there, or unsaved typing in
// it, refuses with a message and prints nothing; a saved record prints.
TEST_F(PrintTest, CoverSheetOfThePanelsRecordOnly)
{
    db->clear();
    insert(1, "FP", "100", "F-1", "Dodavatel");
    start();
    auto* print = form->findChild<QPushButton*>("ColorButton5");
    ASSERT_TRUE(print);
    pages.clear();
    if (!print->isVisible()) // the panel hidden: the access letter reaches the same handler
        form->ColorButton5Click();
    else
        QTest::mouseClick(print, Qt::LeftButton);
    // Right after start the entry panel holds no record.
    EXPECT_EQ(messages(), QStringList{"Žádný záznam pro tisk průvodky!"});
    EXPECT_TRUE(pages.isEmpty());

    // The edit command loads the current invoice into the panel; whatever message it shows is then
    // discarded by messages().
    QTest::mouseClick(form->findChild<QPushButton*>("ColorButton1"), Qt::LeftButton); // "&Oprava"
    QApplication::processEvents();
    messages();
    auto* name = form->findChild<QLineEdit*>("EditNAZEV");
    ASSERT_TRUE(name && name->isVisible());
    // Typing at the end of the name makes an unsaved change.
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, " a syn");
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_EQ(messages(), QStringList{"POZOR - neuložené změny záznamu!"});
    EXPECT_TRUE(pages.isEmpty());
    // The refused print saved nothing, so the database still has the old name.
    EXPECT_EQ(db->scalar("select nazev from ledrana where id = 1").toString(), QStringLiteral("Dodavatel"));
}

TEST_F(PrintTest, ListPrintTotalsOrderingAndZeroAmounts)
{
    db->clear();
    // The IČO values order the rows Beta, Gama, Alfa, unlike the id order, so the print's ordering
    // can be told apart.
    insert(1, "FP", "1000", "F1", "Alfa", "400", "30000000");
    insert(2, "FV", "5000", "F2", "Beta", "5000", "10000000");
    insert(3, "", "300", "F3", "Gama", "0", "20000000");
    // Both zero forms, 0 and 0.00, must be left out of the list print.
    insert(4, "FV", "0", "F4", "Nulová", "0", "00000001");
    insert(5, "FP", "0.00", "F5", "Nulová 2", "0", "00000002");
    // A company name with an apostrophe must pass through settings and report unchanged.
    start(QStringLiteral("O'Brien a syn"));
    form->listQuery().setSortKeys("ico, por_cis");
    mark({0, 1}); // marks have no influence
    form->ColorButton15Click();
    EXPECT_TRUE(messages().isEmpty());
    ASSERT_EQ(pages.size(), 1);
    const QString text = pages[0];
    EXPECT_TRUE(text.contains("SEZNAM VYBRANÝCH ZÁZNAMŮ KNIHY FAKTUR"));
    EXPECT_TRUE(text.contains("O'Brien a syn"));
    EXPECT_FALSE(text.contains("Nulová"));
    // Ordered by IČO: Beta (1…), Gama (2…), Alfa (3…).
    EXPECT_LT(text.indexOf("Beta"), text.indexOf("Gama"));
    EXPECT_LT(text.indexOf("Gama"), text.indexOf("Alfa"));
    // Issued = not FP: 5000 + 300; received = not FV: 1000 + 300; saldo 4000.
    // Unpaid: issued 0 + 300, received 600 + 300, saldo -600.
    auto line = [&](const QString& label, int occurrence) {
        int at = -1;
        for (int i = 0; i <= occurrence; ++i)
            at = text.indexOf(label, at + 1);
        return at < 0 ? QString() : text.mid(at, text.indexOf('\n', at) - at).simplified();
    };
    EXPECT_EQ(line("Saldo", 0), "Saldo 4 000");
    EXPECT_EQ(line("Vydané faktury", 0), "Vydané faktury 5 300");
    EXPECT_EQ(line("Přijaté faktury", 0), "Přijaté faktury 1 300");
    EXPECT_EQ(line("Saldo", 1), "Saldo -600");
    EXPECT_EQ(line("Vydané faktury", 1), "Vydané faktury 300");
    EXPECT_EQ(line("Přijaté faktury", 1), "Přijaté faktury 900");

    // The list print reads the rows the list holds: it makes no print table.
    EXPECT_THROW(form->connection().scalar("select count(*) from _protisk"), db::Error);
}

// The list print reads the rows the list holds. It must print what the print table gave:
// the same pages with the same texts, for every selection and ordering, with the print mark
// "A" on every row and the list's paid and document marks, and with what another
// workstation changed since the list was read.
TEST_F(PrintTest, ListPrintFromTheListsRowsMatchesThePrintTable)
{
    db->clear();
    // Names sort by the Czech rules (ch after h, č after c, ř after r), each name once.
    const char* stems[] = {"Chata",  "Hora", "Cukrárna",      "Čistírna", "Řezník", "Rybárna",
                           "Šafrán", "Sklo", "žluťoučký kůň", "Zámek",    "účetní", "Úřad"};
    // Makes 300 rows that cover the cases. castka is 0 at multiples of 10, NULL at other multiples
    // of 17, and i × 10.5 otherwise. zaplaceno equals castka at multiples of 3, is NULL at other
    // multiples of 11, and 0 otherwise. For example, i = 51 has castka and zaplaceno both NULL.
    for (int i = 1; i <= 300; ++i) {
        const QString castka = i % 10 == 0 ? "0" : (i % 17 == 0 ? "NULL" : QString::number(i * 10.5, 'f', 2));
        const QString zaplaceno = i % 3 == 0 ? castka : (i % 11 == 0 ? "NULL" : "0");
        const QString textm1 = i % 4 == 0 ? "NULL" : (i % 4 == 1 ? "'N'" : "'X'");
        db->exec(
            QStringLiteral("insert into ledrana (id, por_cis, druh, cislo, ico, nazev, cis_fak, castka, zaplaceno, "
                           "splatnost, textm1) values (%1, %2, '%3', %1, '%4', %5, 'F-%6', %7, %8, %9, %10)")
                .arg(i)
                .arg(1000 + i)
                .arg(QLatin1String(i % 3 == 0 ? "FV" : (i % 29 == 0 ? "" : "FP")))
                .arg(10000000 + i * 7919 % 50, 8, 10, QChar(u'0'))
                .arg(db::quote(QStringLiteral("%1 %2").arg(QString::fromUtf8(stems[i % 12])).arg(i)))
                .arg(1000 - i)
                .arg(castka, zaplaceno)
                .arg(i % 13 == 0 ? QStringLiteral("NULL") : QStringLiteral("'2024-01-%1'").arg(1 + i % 28))
                .arg(textm1));
        // Every 7th invoice gets one document linked by its register number; these are the rows
        // that print the D mark.
        if (i % 7 == 0)
            db->exec(QStringLiteral("insert into dokladya (ico, typ, por_cis) values ('1', 1, %1)").arg(1000 + i));
    }
    start();
    // Changed by another workstation after the list was read: the print shows the change.
    db->exec("update ledrana set nazev = 'Změněno jinde', castka = 77 where id = 10");
    db->exec("insert into ledrana (id, por_cis, druh, cislo, ico, nazev, cis_fak, castka, zaplaceno) "
             "values (301, 1301, 'FP', 301, '10000001', 'Přidáno jinde', 'F-N', 55, 0)");

    // A template that prints the marks of each row besides the shipped list.
    QFile::copy(dir + "/seznam.fr3", dir + "/seznam-dodany.fr3");
    {
        // The shipped list is first kept under another name so it can be put back. The template
        // built here prints one line per row: "radek", the register number, then TEXTM1, ZAPL and
        // typ each followed by |, which the expression at the end reads back.
        report::Report marks;
        report::Design& d = marks.design();
        d.addDataset("frxDBDataset1");
        report::Band& band = d.addPage().addBand(report::Band::Kind::MasterData, "MasterData1", report::mm(5));
        band.dataSetName = "frxDBDataset1";
        band.addMemo("Row", {0, 0, report::mm(190), report::mm(5)},
                     "radek [frxDBDataset1.\"POR_CIS\"] [frxDBDataset1.\"TEXTM1\"]|[frxDBDataset1.\"ZAPL\"]|"
                     "[frxDBDataset1.\"typ\"]|");
        marks.saveToFile(dir + "/seznam-znacky.fr3");
    }
    // The list print loads seznam.fr3 by name, so the chosen template is copied over it.
    auto useTemplate = [&](const char* name) {
        QFile::remove(dir + "/seznam.fr3");
        ASSERT_TRUE(QFile::copy(dir + "/" + name, dir + "/seznam.fr3"));
    };
    // pdftotext ends each page with a form feed, which leaves an empty last piece that is dropped
    // here.
    auto split = [](const QString& pdfText) {
        QStringList pageTexts = pdfText.split(u'\f');
        if (!pageTexts.isEmpty() && pageTexts.last().trimmed().isEmpty())
            pageTexts.removeLast();
        return pageTexts;
    };
    // The list print as it was made before: the list copied into the print table on the
    // server and read back in the list's order.
    auto throughPrintTable = [&] {
        // Fills _protisk from the list's SQL with the print mark A and reads the rows with a
        // nonzero amount in the list's sort order. It then runs the same template, and the preview
        // hook adds the result to pages.
        db::Dataset& list = form->listQuery();
        printing::buildPrintTable(form->connection(), list.sql(), QStringLiteral("A"));
        db::Dataset print(form->connection());
        // castka <> 0 also drops NULL amounts, since a comparison with NULL is never true.
        print.sql() = QStringList{QStringLiteral("select * from _protisk where castka <> 0")};
        if (!list.sortKeys().isEmpty())
            print.sql() << QStringLiteral("order by ") + list.sortKeys();
        print.open();
        report::Report r;
        printing::runReport(r, QStringLiteral("seznam.fr3"), print, QStringLiteral("Naše firma s.r.o."), form.get());
    };

    // The condition holds unless an amount is nonzero and fully paid. It therefore keeps row 10
    // (now 77 with 0 paid), and the "not" case leaves that row out.
    const QString paid = QStringLiteral("((ledrana.castka = ledrana.zaplaceno) and (ledrana.castka <> 0)) = false");
    struct Case
    {
        QString selection, order;
        // Whether row 10, changed elsewhere, falls inside the case's selection.
        bool showsChanged; // the unpaid invoice without documents changed elsewhere
    } cases[] = {
        {QString(), QStringLiteral("ico, por_cis"), true},
        {QString(), QString(), true},
        {QString(), QStringLiteral("nazev"), true},
        {QStringLiteral("where ") + paid, QStringLiteral("druh, cislo"), true},
        {QStringLiteral("where not ") + paid, QStringLiteral("cis_fak"), false},
        {QStringLiteral("where (dokladya.typ is not null)"), QStringLiteral("nazev"), false},
        {QStringLiteral("where (dokladya.typ is null)"), QStringLiteral("splatnost, por_cis"), true},
    };
    // Every selection and order is printed both ways with each template, and the page texts must
    // match page by page.
    for (const char* templateName : {"seznam-dodany.fr3", "seznam-znacky.fr3"}) {
        useTemplate(templateName);
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1, %2, %3").arg(templateName, c.selection, c.order).toStdString());
            // An empty selection means the whole list, and narrow must accept each condition.
            if (c.selection.isEmpty())
                form->invoiceList().showWholeList();
            else
                ASSERT_TRUE(form->invoiceList().narrow(c.selection));
            form->invoiceList().order(c.order);
            pages.clear();
            form->ColorButton15Click();
            ASSERT_EQ(pages.size(), 1);
            const QStringList fromList = split(pages[0]);
            pages.clear();
            throughPrintTable();
            ASSERT_EQ(pages.size(), 1);
            const QStringList fromTable = split(pages[0]);
            ASSERT_EQ(fromList.size(), fromTable.size());
            for (int p = 0; p < fromList.size(); ++p)
                EXPECT_EQ(fromList[p].toStdString(), fromTable[p].toStdString()) << "page " << p + 1;
            // Only the shipped template prints names, so only it can show the change.
            if (QString(templateName) == QLatin1String("seznam-dodany.fr3")) {
                EXPECT_EQ(fromList.join(QString()).contains(QStringLiteral("Změněno jinde")), c.showsChanged);
            }
        }
    }
    // Neither path showed a message in any case.
    EXPECT_TRUE(messages().isEmpty());

    // The marks, row by row, on the whole list.
    form->invoiceList().showWholeList();
    // The whole list in register order, read back into a map from register number to the row's
    // marks.
    form->invoiceList().order(QStringLiteral("por_cis"));
    pages.clear();
    form->ColorButton15Click();
    ASSERT_EQ(pages.size(), 1);
    QMap<int, QString> printed;
    // Group 2 is the first run without spaces, the TEXTM1|ZAPL|typ| marks joined, for example
    // A|N|D|.
    const QRegularExpression row(QStringLiteral("radek (\\d+) (\\S*)"));
    for (auto it = row.globalMatch(pages[0]); it.hasNext();) {
        const auto m = it.next();
        printed.insert(m.captured(1).toInt(), m.captured(2));
    }
    // Rows with a zero or NULL amount are left out, except row 10, which is now 77. ZAPL is A for
    // the paid multiples of 3 and N otherwise, and typ is D for rows with a document. So i = 21
    // gives A|A|D|, i = 14 gives A|N|D| and the new row 301 gives A|N||. TEXTM1 prints A on every
    // row whatever was stored.
    for (int i = 1; i <= 301; ++i) {
        const bool zero = i != 10 && i <= 300 && (i % 10 == 0 || i % 17 == 0);
        const bool isPaid = i % 3 == 0 && i != 10 && i <= 300;
        const QString expected = QStringLiteral("A|%1|%2|").arg(isPaid ? "A" : "N", i % 7 == 0 && i <= 300 ? "D" : "");
        if (zero)
            EXPECT_FALSE(printed.contains(1000 + i)) << i;
        else
            EXPECT_EQ(printed.value(1000 + i), expected) << i;
    }
}

TEST_F(PrintTest, TemplatesMissingOrBroken)
{
    db->clear();
    insert(1, "FP", "100", "F1", "Alfa");
    // Uses an empty company name.
    start(QString());
    // Without the list template the print still opens a preview, but it holds no data.
    QFile::remove(dir + "/seznam.fr3");
    form->ColorButton15Click();
    EXPECT_TRUE(messages().isEmpty()); // an empty preview, no message
    ASSERT_EQ(pages.size(), 1);
    EXPECT_FALSE(pages[0].contains("Alfa"));

    // A template file that cannot be read as a template.
    QFile f(dir + "/seznam.fr3");
    f.open(QIODevice::WriteOnly);
    f.write("this is not a template");
    f.close();
    pages.clear();
    // guard runs the handler and is expected to return false, with one message naming the template
    // and no preview.
    bool ok = app::guard(form.get(), [&] { form->ColorButton15Click(); });
    EXPECT_FALSE(ok);
    const QStringList shown = messages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("seznam.fr3")) << shown[0].toStdString();
    EXPECT_TRUE(pages.isEmpty());
}

} // namespace

// Dates and amounts as the user sees them (grid, sum, update log, printed reports) are Czech
// whatever the system's locale. CTest runs this program under LC_ALL=C and under
// LC_ALL=cs_CZ.UTF-8; both runs expect the same texts.
#include "base/formats.h"
#include "base/progdir.h"
#include "db/dataset.h"
#include "list/gridview.h"
#include "list/listmodel.h"
#include "list/listsum.h"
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
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <clocale>

namespace {

// The system locale this run was started under really is in effect (a missing Czech locale
// would otherwise let the Czech run pass as a second C run).
void expectSystemLocale()
{
    const QString expected = qEnvironmentVariable("LEDRANA_EXPECT_LOCALE");
    ASSERT_FALSE(expected.isEmpty()) << "run through ctest";
    EXPECT_EQ(QLocale::system().name(), expected == QLatin1String("C") ? QStringLiteral("C") : expected);
    const QString numeric = QString::fromLatin1(std::setlocale(LC_NUMERIC, nullptr));
    EXPECT_TRUE(numeric.startsWith(expected)) << numeric.toStdString() << " (locale not generated?)";
}

QString noBreakToSpace(QString text)
{
    return text.replace(QChar(0x00A0), QLatin1Char(' '));
}

} // namespace

TEST(ProgramFormats, TextsAreCzech)
{
    expectSystemLocale();
    EXPECT_EQ(base::formatShortDate(QDate(2026, 3, 5)), QStringLiteral("05.03.2026"));
    EXPECT_EQ(base::formatLongTime(QTime(8, 5, 9)), QStringLiteral("8:05:09"));
    struct Case
    {
        double value;
        const char* text;
    } cases[] = {{1375.61, "1375,61"}, {-1250, "-1250"}, {1234567.5, "1234567,5"}, {0.1, "0,1"}, {0, "0"}};
    for (const Case& c : cases)
        EXPECT_EQ(base::displayNumber(c.value), QString::fromLatin1(c.text)) << c.value;
    EXPECT_EQ(list::sumText(-1375.61, base::decimalSeparator()), QStringLiteral("Součet výběru Kč: -1375,61"));
}

struct ProgramFormatsDb : ::testing::Test
{
    static testenv::TestDb* db;
    static void SetUpTestSuite()
    {
        db = new testenv::TestDb(QStringLiteral("formats"));
        db->exec(QStringLiteral(
            "insert into ledrana (id, por_cis, druh, cislo, datum, ico, nazev, cis_fak, castka, odeslani, splatnost, "
            "zaplaceno) values (1, 1001, 'FP', 150002, '2026-03-05', '12345678', 'Dodavatel s.r.o.', 'F-77', "
            "1375.61, '2026-03-01', '2026-03-31', 1234567.5)"));
    }
    static void TearDownTestSuite() { delete db; }

    void SetUp() override
    {
        expectSystemLocale();
        m_conn.setSettings(db->settings());
        m_conn.open();
    }

    db::Connection m_conn;
};
testenv::TestDb* ProgramFormatsDb::db = nullptr;

// The list's values as the grid shows them, and the signed sum of the list.
TEST_F(ProgramFormatsDb, ListTexts)
{
    db::Dataset list(m_conn);
    list.setSql(QStringLiteral("select druh, castka, datum, zaplaceno from ledrana"));
    list.open();
    ASSERT_EQ(list.recordCount(), 1);
    EXPECT_EQ(list.textAt(0, list.requireField(QStringLiteral("castka"))), QStringLiteral("1375,61"));
    EXPECT_EQ(list.textAt(0, list.requireField(QStringLiteral("zaplaceno"))), QStringLiteral("1234567,5"));
    EXPECT_EQ(list.textAt(0, list.requireField(QStringLiteral("datum"))), QStringLiteral("05.03.2026"));
    EXPECT_EQ(list::sumText(list::signedSum(list, {}), base::decimalSeparator()),
              QStringLiteral("Součet výběru Kč: -1375,61"));
}

// The real window: the grid's cells, the sum panel and the entry panel's fields.
TEST_F(ProgramFormatsDb, WindowTexts)
{
    const QString dir = testenv::tmpDir() + QStringLiteral("/window");
    QDir().mkpath(dir);
    base::setProgramDirForTests(dir + QLatin1Char('/'));
    db->writeSettingsFile(dir);
    Tform3 form;
    form.show();
    QApplication::processEvents();
    form.findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
    auto* model = form.findChild<list::GridView*>("RxDBGrid1")->model();
    auto cell = [&](const char* title) {
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == QString::fromUtf8(title))
                return model->index(0, c).data(Qt::DisplayRole).toString();
        return QStringLiteral("<no column %1>").arg(QString::fromUtf8(title));
    };
    EXPECT_EQ(cell("částka"), QStringLiteral("1375,61"));
    EXPECT_EQ(cell("Zaplaceno"), QStringLiteral("1234567,5"));
    EXPECT_EQ(cell("datum"), QStringLiteral("05.03.2026"));
    EXPECT_EQ(cell("splatnost"), QStringLiteral("31.03.2026"));

    QTest::mouseClick(form.findChild<QPushButton*>("ColorButton14"), Qt::LeftButton); // "So&učet Kč"
    EXPECT_EQ(form.findChild<QLabel*>("LMDPanelFill1")->text(), QStringLiteral("Součet výběru Kč: -1375,61"));

    QTest::mouseClick(form.findChild<QPushButton*>("ColorButton1"), Qt::LeftButton); // "&Oprava"
    QApplication::processEvents();
    auto field = [&](const char* name) {
        auto* edit = form.findChild<QLineEdit*>(QLatin1String(name));
        return edit ? edit->text() : QStringLiteral("<no field>");
    };
    EXPECT_EQ(field("EditCASTKA"), QStringLiteral("1375,61"));
    EXPECT_EQ(field("suiDBEdit1"), QStringLiteral("1234567,5"));
    EXPECT_EQ(field("DBDateEdit2"), QStringLiteral("05.03.2026"));
    EXPECT_EQ(field("DBDateEdit1"), QStringLiteral("31.03.2026"));
    form.close();
}

// A cover sheet and the list print as the program runs them, read back from the PDF.
TEST_F(ProgramFormatsDb, ReportTextsInThePdf)
{
    const QString dir = testenv::tmpDir() + QStringLiteral("/report");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    for (const char* t : {"pruvodka.fr3", "seznam.fr3"})
        ASSERT_TRUE(QFile::copy(testenv::sourceDir() + "/templates/" + t, dir + "/" + t));
    base::setProgramDirForTests(dir + QLatin1Char('/'));
    QString text;
    printing::setPreviewHook([&](report::Report& r) {
        const QString pdf = dir + QStringLiteral("/out.pdf");
        r.exportPdf(pdf);
        ASSERT_EQ(
            testenv::run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}, &text), 0);
        text = noBreakToSpace(text);
    });
    const QDate today = QDate::currentDate();

    db::Dataset query(m_conn);
    query.setSql(QStringLiteral("select * from ledrana where id = 1"));
    query.open();
    report::Report report;
    printing::runReport(report, QStringLiteral("pruvodka.fr3"), query, QStringLiteral("Firma"), nullptr);
    EXPECT_TRUE(text.contains(QStringLiteral("1 375,61 Kč"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1 234 567,50 Kč"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("05.03.2026"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Vytištěno ") + today.toString(QStringLiteral("dd.MM.yyyy"))))
        << text.toStdString();

    // The list print's footer date follows the program-wide short date format as it stands at
    // the run (the update check sets it once it has read the version file).
    const QString saved = base::shortDateFormat();
    base::setShortDateFormat(QStringLiteral("yyyy-MM-dd"));
    text.clear();
    report::Report list;
    printing::runReport(list, QStringLiteral("seznam.fr3"), query, QStringLiteral("Firma"), nullptr);
    base::setShortDateFormat(saved);
    EXPECT_TRUE(text.contains(today.toString(QStringLiteral("yyyy-MM-dd")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1 376"))) << text.toStdString(); // its own "### ### ##0" picture

    printing::setPreviewHook({});
}

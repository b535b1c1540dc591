// The built-in list design, the templates next to the program, and the cover sheet.
#include "printing/list_design.h"

#include "pruvodka_design.h"
#include "reporttest.h"
#include "testenv.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using report::Report;

namespace {

// Column names in the order invoice() returns its values; a new field must go at the same position
// in both.
const QStringList kInvoiceFields{"POR_CIS", "DRUH",   "CISLO",  "DATUM",    "ICO",       "NAZEV",
                                 "CIS_FAK", "D_TEXT", "CASTKA", "ODESLANI", "SPLATNOST", "ZAPLACENO"};

// Builds one row. CISLO is porCis % 100, the IČO is 2548 followed by porCis padded to four digits
// (7 gives 25480007), the invoice number is FA-porCis and the text is "služby za porCis". The
// dates are the same on each row.
QVariantList invoice(int porCis, const QString& druh, const QString& nazev, double castka, const QVariant& zaplaceno)
{
    return {porCis,
            druh,
            porCis % 100,
            QDate(2024, 3, 5),
            QStringLiteral("2548%1").arg(porCis, 4, 10, QChar(u'0')),
            nazev,
            QStringLiteral("FA-%1").arg(porCis),
            QStringLiteral("služby za %1").arg(porCis),
            castka,
            QDate(2024, 3, 1),
            QDate(2024, 3, 31),
            zaplaceno};
}

// Rewrites the templates from their designs when LEDRANA_WRITE_TEMPLATES=1 is set.
void checkTemplate(const char* file, void (*build)(report::Design&))
{
    Report built;
    build(built.design());
    // The bytes the design saves to; the template file on disk must match them exactly.
    const QByteArray bytes = built.saveToData();
    const QString path = testenv::sourceDir() + QStringLiteral("/templates/") + QLatin1String(file);
    // With the variable set to 1, the file is first rewritten from the design, so the comparison
    // below then passes.
    if (qEnvironmentVariable("LEDRANA_WRITE_TEMPLATES") == QLatin1String("1"))
        built.saveToFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
    EXPECT_EQ(f.readAll(), bytes) << file << " differs from its design";

    // Read back, it is the same design: same bytes when saved, same pages when printed.
    Report loaded;
    ASSERT_TRUE(loaded.loadFromFile(path));
    // Loading and saving again must give the same bytes, so reading keeps everything the writer
    // emits.
    EXPECT_EQ(loaded.saveToData(), bytes);
    report::TableDataSource data(kInvoiceFields);
    // 60 rows alternating FP (odd numbers) and FV (even numbers), with amount 1000 + i and paid i,
    // enough for several pages.
    for (int i = 1; i <= 60; ++i)
        data.addRow(invoice(i, i % 2 ? QStringLiteral("FP") : QStringLiteral("FV"), QStringLiteral("Firma %1").arg(i),
                            1000 + i, i));
    // Both reports get the same data and company name, so their pages can be compared text by
    // text.
    for (Report* r : {&built, &loaded}) {
        r->bindDataSource(QStringLiteral("frxDBDataset1"), &data);
        r->setVariable(QStringLiteral("firma"), Report::quoted(QStringLiteral("Naše firma")));
        r->prepare();
    }
    ASSERT_EQ(loaded.pageCount(), built.pageCount()) << file;
    for (int p = 0; p < built.pageCount(); ++p)
        EXPECT_EQ(loaded.pageTexts(p), built.pageTexts(p)) << file << " page " << p + 1;
}

// The amount on the line of a label in pdftotext's layout text.
QString amountAfter(const QString& text, const QString& label, int occurrence = 0)
{
    // Matches the label, at least two spaces, then an amount at the line's end made of digits with
    // spaces between thousands and an optional minus. For example, "Saldo      2 002 000" gives "2
    // 002 000".
    QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral("\\s{2,}(-?[\\d ]+\\d)\\s*$"),
                          QRegularExpression::MultilineOption);
    auto it = re.globalMatch(text);
    // occurrence picks the n-th matching line: 0 is the Celkem block and 1 the Neuhrazeno block.
    for (int i = 0; it.hasNext(); ++i) {
        auto m = it.next();
        if (i == occurrence)
            return m.captured(1);
    }
    // A marker that no expected amount equals, so a missing line fails with a readable value.
    return QStringLiteral("<missing>");
}

} // namespace

TEST(ReportListDesign, TemplatesAreTheirDesignsSavedAndReadBackTheSame)
{
    reporttest::useCzechLocale();
    checkTemplate("seznam.fr3", printing::buildListDesign);
    checkTemplate("pruvodka.fr3", buildPruvodkaDesign);
}

TEST(ReportListDesign, TotalsCountKindsNotFpAndNotFv)
{
    reporttest::useCzechLocale();
    // In this format string mm is the month, so due dates print as day.month.year.
    report::setShortDateFormat(QStringLiteral("dd.mm.yyyy")); // the program's date format
    Report r;
    printing::buildListDesign(r.design());
    report::TableDataSource data(kInvoiceFields);
    // Amounts and payments: FP 1000 paid 400, FV 3000 paid 1000, no kind 500 paid 0, and FV 2 000
    // 000 with a null payment.
    data.addRow(invoice(1, QStringLiteral("FP"), QStringLiteral("Dodavatel"), 1000, 400));
    data.addRow(invoice(2, QStringLiteral("FV"), QStringLiteral("Odběratel"), 3000, 1000));
    data.addRow(invoice(3, QString(), QStringLiteral("Bez druhu"), 500, 0));
    data.addRow(invoice(4, QStringLiteral("FV"), QStringLiteral("Velký odběratel"), 2000000, QVariant()));
    r.bindDataSource(QStringLiteral("frxDBDataset1"), &data);
    r.setVariable(QStringLiteral("firma"), Report::quoted(QString())); // empty company name: "''"
    const QString pdf = reporttest::exportPdf(r, QStringLiteral("list-totals.pdf"));
    ASSERT_EQ(reporttest::pdfPages(pdf), 1);
    const QString text = reporttest::pdfText(pdf);

    EXPECT_TRUE(text.contains(QStringLiteral("SEZNAM VYBRANÝCH ZÁZNAMŮ KNIHY FAKTUR")));
    for (const char* heading :
         {"poř.číslo", "druh", "IČO", "firma", "číslo fa", "splatnost", "částka", "uhrazeno", "k úhradě"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(heading))) << heading;
    // Row FA-2 shows its due date, its amount of 3000, 1000 paid and 2000 still to pay.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("FA-2\\s+31\\.03\\.2024\\s+3000\\s+1000\\s+2000"))))
        << text.toStdString();
    // Celkem: issued = kinds not FP, received = kinds not FV; the empty kind is in both.
    EXPECT_EQ(amountAfter(text, QStringLiteral("Saldo")), QStringLiteral("2 002 000"));
    // Issued = 3000 + 500 + 2 000 000 = 2 003 500 and received = 1000 + 500 = 1 500; the balance
    // checked above is their difference, 2 002 000.
    EXPECT_EQ(amountAfter(text, QStringLiteral("Vydané faktury")), QStringLiteral("2 003 500"));
    EXPECT_EQ(amountAfter(text, QStringLiteral("Přijaté faktury")), QStringLiteral("1 500"));
    // Neuhrazeno: the same over amount minus paid.
    EXPECT_EQ(amountAfter(text, QStringLiteral("Saldo"), 1), QStringLiteral("2 001 400"));
    // Unpaid issued = 2000 + 500 + 2 000 000 = 2 002 500, where the null payment counts as 0;
    // unpaid received = 600 + 500 = 1 100; the balance is 2 001 400.
    EXPECT_EQ(amountAfter(text, QStringLiteral("Vydané faktury"), 1), QStringLiteral("2 002 500"));
    EXPECT_EQ(amountAfter(text, QStringLiteral("Přijaté faktury"), 1), QStringLiteral("1 100"));
    EXPECT_TRUE(text.contains(QStringLiteral("Celkem")) && text.contains(QStringLiteral("Neuhrazeno")));
    // The empty company name prints nothing above the title; the footer has the date and page.
    EXPECT_TRUE(text.trimmed().startsWith(QStringLiteral("SEZNAM"))) << text.toStdString();
    // The footer prints today's date in day.month.year form.
    EXPECT_TRUE(text.contains(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
}

TEST(ReportListDesign, CompanyNameWithAnApostrophePrintsAsWritten)
{
    Report r;
    printing::buildListDesign(r.design());
    // quoted wraps the value in single quotes (an empty name gives ''), so an apostrophe and
    // double quotes inside the name are the case that must print unchanged.
    r.setVariable(QStringLiteral("firma"), Report::quoted(QStringLiteral("O'Brien & syn \"Praha\"")));
    const QString text = reporttest::pdfText(reporttest::exportPdf(r, QStringLiteral("apostrophe.pdf")));
    EXPECT_TRUE(text.contains(QStringLiteral("O'Brien & syn \"Praha\""))) << text.toStdString();
}

TEST(ReportListDesign, CoverSheetPrintsOneSheetPerRow)
{
    reporttest::useCzechLocale();
    Report r;
    // Loads the cover sheet from the source tree: the same file that checkTemplate compares with
    // its design.
    ASSERT_TRUE(r.loadFromFile(testenv::sourceDir() + QStringLiteral("/templates/pruvodka.fr3")));
    report::TableDataSource data(kInvoiceFields);
    // Row 7 gives IČO 25480007, FA-7 and "služby za 7", and in the Czech locale the amount prints
    // as "12 345,50 Kč"; "FP / 7" is the kind and CISLO.
    data.addRow(invoice(7, QStringLiteral("FP"), QStringLiteral("Alfa s.r.o."), 12345.5, 0));
    data.addRow(invoice(9, QStringLiteral("FP"), QStringLiteral("Beta a.s."), 99, 99));
    r.bindDataSource(QStringLiteral("frxDBDataset1"), &data);
    r.setVariable(QStringLiteral("firma"), Report::quoted(QStringLiteral("Naše firma")));
    const QString pdf = reporttest::exportPdf(r, QStringLiteral("pruvodka.pdf"));
    // The template prints one sheet per row, so two rows give two pages.
    ASSERT_EQ(reporttest::pdfPages(pdf), 2);
    const QString first = reporttest::pdfText(pdf, 1, 1);
    const QString second = reporttest::pdfText(pdf, 2, 2);
    for (const char* s : {"Naše firma", "PRŮVODKA PŘIJATÉ FAKTURY", "Alfa s.r.o.", "25480007", "FA-7", "služby za 7",
                          "12 345,50 Kč", "05.03.2024", "01.03.2024", "31.03.2024", "FP / 7", "Schvalovací postup",
                          "Věcná kontrola", "Podpis", "Strana 1 z 2"})
        EXPECT_TRUE(first.contains(QString::fromUtf8(s))) << s << "\n" << first.toStdString();
    // The second row must not spill onto the first sheet.
    EXPECT_FALSE(first.contains(QStringLiteral("Beta")));
    EXPECT_TRUE(second.contains(QStringLiteral("Beta a.s.")) && second.contains(QStringLiteral("Strana 2 z 2")));
}

namespace {

// A list of many invoices, each row's amount its register number.
report::TableDataSource& longList(report::TableDataSource& data, int rows)
{
    data.reserve(rows);
    // Every third row is FV and the others FP; the amount equals i and nothing is paid.
    for (int i = 1; i <= rows; ++i)
        data.addRow(
            invoice(i, i % 3 ? QStringLiteral("FP") : QStringLiteral("FV"), QStringLiteral("Firma %1").arg(i), i, 0));
    return data;
}

} // namespace

// Prepared page by page, the list gives the pages of a whole preparation, page 1 first; what
// needs all pages (the PDF) waits for the rest, and dropping the report midway ends cleanly.
TEST(ReportListDesign, PagesPreparedStepByStepAreThoseOfAWholePreparation)
{
    report::TableDataSource data(kInvoiceFields);
    longList(data, 1500);
    auto bind = [&](Report& r) {
        printing::buildListDesign(r.design());
        r.setVariable(QStringLiteral("firma"), Report::quoted(QStringLiteral("Naše firma")));
        r.bindDataSource(QStringLiteral("frxDBDataset1"), &data);
    };
    Report whole;
    bind(whole);
    whole.prepare();
    const int pages = whole.pageCount();
    ASSERT_GE(pages, 20);

    Report stepped;
    bind(stepped);
    // Lays out only the first page and leaves the report still preparing.
    stepped.prepareFirstPage();
    EXPECT_TRUE(stepped.isPreparing());
    EXPECT_EQ(stepped.pageCount(), 1);
    EXPECT_EQ(stepped.pageTexts(0), whole.pageTexts(0));
    // Each step of no time lays out one more page (the last step ends the layout).
    int ready = 1, steps = 0;
    // continuePreparing(0), given no time, adds one page per call and returns false once layout is
    // done. The bound on steps ends the loop if it never returns false.
    while (stepped.continuePreparing(0) && ++steps <= pages) {
        EXPECT_EQ(stepped.pageCount(), ready + 1);
        ready = stepped.pageCount();
        EXPECT_EQ(stepped.pageTexts(ready - 1), whole.pageTexts(ready - 1)) << "page " << ready;
    }
    // pages − 1 calls return true, taking the page count from 1 up to pages.
    EXPECT_EQ(steps, pages - 1);
    EXPECT_FALSE(stepped.isPreparing());
    ASSERT_EQ(stepped.pageCount(), pages);
    for (int p = 0; p < pages; ++p)
        EXPECT_EQ(stepped.pageTexts(p), whole.pageTexts(p)) << "page " << p + 1;

    Report exported;
    bind(exported);
    exported.prepareFirstPage();
    // Exporting a report that is still being prepared first lays out the rest, so the PDF has all
    // the pages.
    const QString pdf = reporttest::exportPdf(exported, QStringLiteral("stepped.pdf"));
    EXPECT_EQ(reporttest::pdfPages(pdf), pages);
    EXPECT_FALSE(exported.isPreparing());
    // Issued invoices are the FV rows: 3 + 6 + … + 1500 = 3 × (1 + … + 500) = 3 × 125 250 = 375
    // 750.
    EXPECT_EQ(amountAfter(reporttest::pdfText(pdf, pages, pages), QStringLiteral("Vydané faktury")),
              QStringLiteral("375 750")); // 3 + 6 + … + 1500

    Report dropped;
    bind(dropped);
    dropped.prepareFirstPage();
    // Unbinding the data midway ends the preparation and leaves no pages.
    dropped.bindDataSource(QStringLiteral("frxDBDataset1"), nullptr);
    EXPECT_FALSE(dropped.isPreparing());
    EXPECT_EQ(dropped.pageCount(), 0);
    // Binding again and starting over resumes stepwise preparation as before.
    dropped.bindDataSource(QStringLiteral("frxDBDataset1"), &data);
    dropped.prepareFirstPage();
    EXPECT_TRUE(dropped.isPreparing()); // and goes while the rest is to come
}

// A design that prints the page total is prepared whole before its first page shows.
TEST(ReportListDesign, PageTotalIsKnownOnTheFirstPage)
{
    report::TableDataSource data(kInvoiceFields);
    longList(data, 300);
    Report r;
    printing::buildListDesign(r.design());
    // Changes the page-number memo of the built-in list so that it also prints the page total.
    for (const auto& band : r.design().pages[0]->bands)
        for (const auto& o : band->objects)
            if (o->text == QLatin1String("[Page#]"))
                o->text = QStringLiteral("[Page#] / [TotalPages#]");
    r.bindDataSource(QStringLiteral("frxDBDataset1"), &data);
    // With [TotalPages#] in the design, prepareFirstPage lays out the whole report at once, so
    // preparation is already over afterwards.
    r.prepareFirstPage();
    EXPECT_FALSE(r.isPreparing());
    ASSERT_GE(r.pageCount(), 4);
    // Page 1 already shows the final page count.
    EXPECT_TRUE(r.pageTexts(0).contains(QStringLiteral("1 / %1").arg(r.pageCount())));
}

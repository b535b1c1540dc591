// Laying out bands over pages, painting pictures, and the preview window.
#include "report/preview.h"

#include "reporttest.h"
#include "testenv.h"

#include <QApplication>
#include <QLabel>
#include <QPrinter>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using report::Band;
using report::mm;
using report::Report;

namespace {

// Dataset name shared by the designs and the bindings; field() below writes the same name out
// literally, so the two must change together.
const QString kData = QStringLiteral("frxDBDataset1");

// Builds a field reference for a memo expression. For example, field("KOD") gives
// <frxDBDataset1."KOD">, which the memos wrap in square brackets to print its value.
QString field(const char* name)
{
    return QStringLiteral("<frxDBDataset1.\"%1\">").arg(QLatin1String(name));
}

// A grouped list: title, page header, a reprinted column header, groups by kind with their
// sums, a page total in the page footer, and the report total in the summary with a child band.
void buildGroupedList(report::Design& d)
{
    // Clears the design first, so the builder also works on a report whose design already holds
    // pages.
    d.clear();
    d.addDataset(kData);
    report::ReportPage& page = d.addPage();
    const double w = mm(190);
    page.addBand(Band::Kind::ReportTitle, "ReportTitle1", mm(15)).addMemo("Title", {0, 0, w, mm(10)}, "PŘEHLED");
    page.addBand(Band::Kind::PageHeader, "PageHeader1", mm(8)).addMemo("Head", {0, 0, w, mm(6)}, "Hlavička stránky");
    Band& header = page.addBand(Band::Kind::Header, "Header1", mm(8));
    // The test looks for "Kód a částka" on each page, which holds only because this header is
    // printed again after each page break.
    header.reprintOnNewPage = true;
    header.addMemo("Columns", {0, 0, w, mm(6)}, "Kód a částka");
    Band& group = page.addBand(Band::Kind::GroupHeader, "GroupHeader1", mm(8));
    // The group header prints again whenever DRUH changes from one row to the next. In the first
    // test the rows come ordered by kind, giving the two groups A and B.
    group.condition = field("DRUH");
    group.addMemo("GroupName", {0, 0, w, mm(6)}, QStringLiteral("Skupina [%1]").arg(field("DRUH")));
    Band& data = page.addBand(Band::Kind::MasterData, "MasterData1", mm(10));
    data.dataSetName = kData;
    data.addMemo("Row", {0, 0, w, mm(6)}, QStringLiteral("[Line]. [%1] = [%2]").arg(field("KOD"), field("CASTKA")));
    // In the group footer the SUM covers only the current group's rows: amounts 1..60 give 1830
    // and 61..120 give 5430.
    page.addBand(Band::Kind::GroupFooter, "GroupFooter1", mm(8))
        .addMemo("GroupSum", {0, 0, w, mm(6)},
                 QStringLiteral("Součet skupiny [%1]: [SUM(%2, MasterData1)]").arg(field("DRUH"), field("CASTKA")));
    Band& summary = page.addBand(Band::Kind::ReportSummary, "ReportSummary1", mm(10));
    // Names the band printed straight after the summary; the test checks that "Konec přehledu"
    // comes after "Celkem:".
    summary.child = QStringLiteral("Child1");
    page.addBand(Band::Kind::Child, "Child1", mm(8)).addMemo("End", {0, 0, w, mm(6)}, "Konec přehledu");
    summary.addMemo("Total", {0, 0, w, mm(6)},
                    QStringLiteral("Celkem: [SUM(%1, MasterData1)] v [COUNT(MasterData1)] řádcích, nejvíc "
                                   "[MAX(%1, MasterData1)], průměr [AVG(%1, MasterData1)]")
                        .arg(field("CASTKA")));
    Band& footer = page.addBand(Band::Kind::PageFooter, "PageFooter1", mm(10));
    footer.addMemo("PageNo", {0, 0, w / 2, mm(6)}, "Strana [Page#] z [TotalPages#]");
    // The same SUM placed in the page footer restarts on each page, so the test can add up the
    // page sums and expect the report total of 7260.
    footer.addMemo("PageSum", {w / 2, 0, w / 2, mm(6)},
                   QStringLiteral("Stránkový součet: [SUM(%1, MasterData1)]").arg(field("CASTKA")));
}

} // namespace

TEST(ReportLayout, GroupedListBreaksPagesWithTotalsAndPageNumbers)
{
    // The Czech locale gives the decimal comma expected in "průměr 60,5".
    reporttest::useCzechLocale();
    Report r;
    buildGroupedList(r.design());
    report::TableDataSource data({"KOD", "DRUH", "CASTKA"});
    // Codes are zero-padded to three digits (K001..K120). Rows 1..60 are kind A and 61..120 kind
    // B. Each amount equals its row number, so the total is 120·121/2 = 7260 and the average is
    // 60.5.
    for (int i = 1; i <= 120; ++i)
        data.addRow({QStringLiteral("K%1").arg(i, 3, 10, QChar(u'0')), i <= 60 ? "A" : "B", i});
    r.bindDataSource(kData, &data);
    const QString pdf = reporttest::exportPdf(r, QStringLiteral("grouped.pdf"));
    const int pages = reporttest::pdfPages(pdf);
    // The count read from the PDF must equal the report's own page count, or the "Strana p z N"
    // checks would compare against a different total.
    ASSERT_EQ(pages, r.pageCount());
    ASSERT_GE(pages, 5);

    int pageSums = 0;
    QString all;
    for (int p = 1; p <= pages; ++p) {
        const QString text = reporttest::pdfText(pdf, p, p);
        all += text;
        EXPECT_TRUE(text.contains(QStringLiteral("Strana %1 z %2").arg(p).arg(pages))) << "page " << p;
        EXPECT_EQ(text.contains(QStringLiteral("PŘEHLED")), p == 1) << "title on page " << p;
        EXPECT_TRUE(text.contains(QStringLiteral("Hlavička stránky"))) << "page header on page " << p;
        EXPECT_TRUE(text.contains(QStringLiteral("Kód a částka"))) << "reprinted header on page " << p;
        // An ASSERT on this match stops the test on a page without a sum, instead of silently
        // adding 0 from an empty capture.
        const auto m = QRegularExpression(QStringLiteral("Stránkový součet: (\\d+)")).match(text);
        ASSERT_TRUE(m.hasMatch()) << "page " << p;
        pageSums += m.captured(1).toInt();
    }
    EXPECT_EQ(pageSums, 7260); // page totals restart on every page and add up to the whole
    EXPECT_TRUE(all.contains(QStringLiteral("Součet skupiny A: 1830")));
    EXPECT_TRUE(all.contains(QStringLiteral("Součet skupiny B: 5430")));
    EXPECT_TRUE(all.contains(QStringLiteral("Celkem: 7260 v 120 řádcích, nejvíc 120, průměr 60,5")));
    // Every row once, in order, numbered within its group.
    const auto rows = QRegularExpression(QStringLiteral("(\\d+)\\. K(\\d{3}) = (\\d+)")).globalMatch(all);
    int expected = 1;
    // expected advances once per match, so after the loop it is one more than the number of rows
    // found.
    for (auto it = rows; it.hasNext(); ++expected) {
        const auto m = it.next();
        EXPECT_EQ(m.captured(2).toInt(), expected);
        EXPECT_EQ(m.captured(1).toInt(), expected <= 60 ? expected : expected - 60);
    }
    EXPECT_EQ(expected - 1, 120);
    // The group A footer must come before group B's header, which shows that the footer closes its
    // group.
    EXPECT_LT(all.indexOf(QStringLiteral("Součet skupiny A")), all.indexOf(QStringLiteral("Skupina B")));
    EXPECT_GT(all.indexOf(QStringLiteral("Konec přehledu")), all.indexOf(QStringLiteral("Celkem:"))); // child band
}

TEST(ReportLayout, StretchedBandGrowsWithItsWrappedText)
{
    // Each row is a 6 mm band with a 60 mm wide memo, while each row's text runs to over 60 words,
    // far more than one line.
    Report r;
    r.design().addDataset(kData);
    Band& data = r.design().addPage().addBand(Band::Kind::MasterData, "MasterData1", mm(6));
    data.dataSetName = kData;
    data.addMemo("Text", {0, 0, mm(60), mm(6)}, QStringLiteral("[%1]").arg(field("TEXT")));
    report::TableDataSource rows({"TEXT"});
    QString longText;
    for (int w = 1; w <= 60; ++w)
        longText += QStringLiteral("slovo%1 ").arg(w);
    for (int i = 1; i <= 12; ++i)
        rows.addRow({QStringLiteral("řádek%1 ").arg(i) + longText + QStringLiteral("konec%1").arg(i)});
    r.bindDataSource(kData, &rows);
    r.prepare();
    // 12 × 6 mm = 72 mm fits on one page while the band keeps its design height.
    EXPECT_EQ(r.pageCount(), 1); // fixed height: twelve bands of 6 mm
    // Changing the design needs another prepare. With stretching, each band grows to fit its
    // wrapped text, which spreads the rows over more than two pages.
    data.stretched = true;
    r.prepare();
    const QString pdf = reporttest::exportPdf(r, QStringLiteral("stretched.pdf"));
    const int pages = reporttest::pdfPages(pdf);
    EXPECT_GT(pages, 2);
    // The first row's opening word on page 1 and the last row's closing word on the last page show
    // that no text was lost at either end.
    EXPECT_TRUE(reporttest::pdfText(pdf, 1, 1).contains(QStringLiteral("řádek1 ")));
    EXPECT_TRUE(reporttest::pdfText(pdf, pages, pages).contains(QStringLiteral("konec12")));
}

TEST(ReportLayout, PrintingSendsTheChosenPagesToThePrinter)
{
    reporttest::useCzechLocale();
    Report r;
    buildGroupedList(r.design());
    report::TableDataSource data({"KOD", "DRUH", "CASTKA"});
    for (int i = 1; i <= 120; ++i)
        data.addRow({QStringLiteral("K%1").arg(i, 3, 10, QChar(u'0')), "A", i});
    r.bindDataSource(kData, &data);
    r.prepare();
    // A printer set to PDF output writes to a file, so what printReport sent can be read back with
    // the PDF tools.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = testenv::tmpDir() + QStringLiteral("/printed.pdf");
    printer.setOutputFileName(pdf);
    // Asks for pages 2 to 3 as numbered in the footer. The output has two pages showing "Strana 2"
    // and "Strana 3", and not the title, which is only on page 1.
    report::printReport(r, printer, 2, 3);
    ASSERT_EQ(reporttest::pdfPages(pdf), 2);
    const QString text = reporttest::pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Strana 2 z %1").arg(r.pageCount())));
    EXPECT_TRUE(text.contains(QStringLiteral("Strana 3 z %1").arg(r.pageCount())));
    EXPECT_FALSE(text.contains(QStringLiteral("PŘEHLED")));
}

TEST(ReportLayout, PictureSetByTheProgramFitsThePageKeepingItsShape)
{
    Report r;
    report::ReportPage& page = r.design().addPage();
    // With zero margins, the 297 mm title band and the 210 × 297 mm picture box fill the whole A4
    // page.
    page.leftMargin = page.rightMargin = page.topMargin = page.bottomMargin = 0;
    Band& band = page.addBand(Band::Kind::ReportTitle, "ReportTitle1", mm(297));
    report::ReportObject& pic = band.addPicture("Picture1", {0, 0, mm(210), mm(297)});
    pic.center = true;
    // A 2:1 image: fitted to the box width it is half as tall as it is wide, leaving white above
    // and below it.
    QImage img(400, 200, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(r.setPicture(QStringLiteral("Picture1"), img));
    // An object name the design does not hold is refused with false.
    EXPECT_FALSE(r.setPicture(QStringLiteral("Picture2"), img));
    r.prepare();
    ASSERT_EQ(r.pageCount(), 1);
    const QImage shown = r.renderPage(0, 48);
    const QPoint mid(shown.width() / 2, shown.height() / 2);
    EXPECT_EQ(shown.pixelColor(mid), QColor(Qt::red));
    // The picture's height is width/2 and it is centred, so its top edge lies at height/2 −
    // width/4. A pixel 3 px above that edge must be white and one 3 px below must be red.
    EXPECT_EQ(shown.pixelColor(mid.x(), shown.height() / 2 - shown.width() / 4 - 3), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(mid.x(), shown.height() / 2 - shown.width() / 4 + 3), QColor(Qt::red));
    // A pixel 2 px from the left edge is red, so the picture spans the full page width.
    EXPECT_EQ(shown.pixelColor(2, mid.y()), QColor(Qt::red));
    const QString pdf = testenv::tmpDir() + QStringLiteral("/picture.pdf");
    // The second entry of the list shows up as Author and the third as Subject in pdfinfo below;
    // the other entries are not checked.
    r.exportPdf(pdf, {QString(), QStringLiteral("wVariant"), QStringLiteral("sken"), QStringLiteral("Ledrana")});
    EXPECT_EQ(reporttest::pdfPages(pdf), 1);
    // The PDF shows the same: poppler's rendering is red in the middle, white above the picture.
    ASSERT_EQ(testenv::run(QStringLiteral("pdftoppm"),
                           {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-png"),
                            QStringLiteral("-singlefile"), pdf, testenv::tmpDir() + QStringLiteral("/picture")}),
              0);
    const QImage rendered(testenv::tmpDir() + QStringLiteral("/picture.png"));
    ASSERT_FALSE(rendered.isNull());
    const QColor middle = rendered.pixelColor(rendered.width() / 2, rendered.height() / 2); // JPEG: nearly red
    EXPECT_TRUE(middle.red() > 240 && middle.green() < 16 && middle.blue() < 16) << middle.name().toStdString();
    // An eighth of the way down lies above the picture's top edge (about a third of the page), so
    // the pixel there is white.
    EXPECT_EQ(rendered.pixelColor(rendered.width() / 2, rendered.height() / 8), QColor(Qt::white));
    QString out;
    testenv::run(QStringLiteral("pdfinfo"), {pdf}, &out);
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Author:\\s+wVariant")))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Subject:\\s+sken")))) << out.toStdString();
    testenv::run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}, &out);
    // pdfimages lists the picture at its own 400 × 200 pixels stored as JPEG, so it was not
    // resampled to the page size.
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("\\s400\\s+200\\s.*jpeg")))) << out.toStdString();
}

TEST(ReportLayout, PreviewIsModalAndReturnsWhenClosed)
{
    Report r;
    buildGroupedList(r.design());
    report::TableDataSource data({"KOD", "DRUH", "CASTKA"});
    for (int i = 1; i <= 80; ++i)
        data.addRow({QStringLiteral("K%1").arg(i), "A", i});
    r.bindDataSource(kData, &data);
    bool seen = false;
    // A zero-timeout single shot runs once the modal dialog's event loop is running, so the active
    // modal widget is the preview. An ASSERT failure leaves only this lambda.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<report::PreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_TRUE(dialog->windowState() & Qt::WindowMaximized);
        EXPECT_EQ(dialog->currentPage(), 0);
        dialog->setCurrentPage(1);
        EXPECT_EQ(dialog->currentPage(), 1);
        // A page number past the end is clamped to the last page.
        dialog->setCurrentPage(999);
        EXPECT_EQ(dialog->currentPage(), r.pageCount() - 1);
        dialog->setZoom(2.0);
        dialog->repaint();
        dialog->close();
    });
    // showPreview blocks until the dialog closes; seen shows that the timer's checks ran.
    report::showPreview(r);
    EXPECT_TRUE(seen);
}

// The preview opens on the first page while later pages are still laid out: the total reads
// "…" until they are all there; the last page (End) waits for them.
TEST(ReportLayout, PreviewOpensBeforeTheLastPageIsLaidOut)
{
    Report r;
    report::Design& d = r.design();
    d.addDataset(kData);
    report::ReportPage& page = d.addPage();
    Band& data = page.addBand(Band::Kind::MasterData, "MasterData1", mm(5));
    data.dataSetName = kData;
    data.addMemo("Row", {0, 0, mm(190), mm(5)},
                 QStringLiteral("Řádek %1").arg(QStringLiteral("[%1]").arg(field("KOD"))));
    page.addBand(Band::Kind::PageFooter, "PageFooter1", mm(6)).addMemo("PageNo", {0, 0, mm(190), mm(5)}, "[Page#]");
    report::TableDataSource rows({"KOD"});
    // 60000 rows of 5 mm make well over a thousand pages, far more than are laid out before the
    // dialog opens.
    for (int i = 1; i <= 60000; ++i)
        rows.addRow({i});
    r.bindDataSource(kData, &rows);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<report::PreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        // The page total is the label whose text starts with " z "; while pages are still being
        // laid out it reads "z …".
        auto total = [&] {
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (label->text().startsWith(QLatin1String(" z ")))
                    return label->text().trimmed();
            return QString();
        };
        EXPECT_TRUE(r.isPreparing());
        EXPECT_EQ(total(), QStringLiteral("z …"));
        EXPECT_EQ(dialog->currentPage(), 0);
        // End goes to the last page, which waits for layout to finish, so afterwards preparation
        // is over and the total is known.
        QTest::keyClick(dialog, Qt::Key_End);
        EXPECT_FALSE(r.isPreparing());
        const int pages = r.pageCount();
        EXPECT_GT(pages, 1000);
        EXPECT_EQ(dialog->currentPage(), pages - 1);
        EXPECT_EQ(total(), QStringLiteral("z %1").arg(pages));
        // The last page holds the last row, so background layout dropped nothing.
        EXPECT_TRUE(r.pageTexts(pages - 1).contains(QStringLiteral("Řádek 60000")));
        dialog->close();
    });
    report::showPreview(r);
    EXPECT_TRUE(seen);
}

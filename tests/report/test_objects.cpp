// What real templates hold besides memos: barcodes, pictures, objects the engine cannot draw.
// Each is checked on the exported PDF: barcodes decoded back, pictures by their pixels.
#include "report/preview.h"

#include "base/progdir.h"
#include "reporttest.h"
#include "testenv.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <random>

using report::Report;

namespace {

using reporttest::renderPdf;

const QString kData = QStringLiteral("frxDBDataset1");

// Whether the engine's own PDF writer wrote the file; with a font it cannot embed (not
// TrueType) Qt's PDF engine writes it instead. Tests of the writer use DejaVu Sans for that.
bool writtenByOwnWriter(const QString& pdf)
{
    QString info;
    testenv::run(QStringLiteral("pdfinfo"), {pdf}, &info);
    return info.contains(QRegularExpression(QStringLiteral("Producer:\\s+Ledrana")));
}

// What zbarimg reads from the first page, one "TYPE:data" a line.
QStringList decodeBarcodes(const QString& pdf)
{
    renderPdf(pdf, 200);
    QString out;
    testenv::run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), pdf + QStringLiteral("-page.png")}, &out);
    static const QRegularExpression symbol(QStringLiteral("^(CODE-128|CODE-39|EAN-13|EAN-8|I2/5|QR-Code):"));
    QStringList lines = out.split(u'\n', Qt::SkipEmptyParts).filter(symbol); // not the tool's own messages
    lines.sort();
    return lines;
}

QByteArray encoded(const QImage& img, const char* format)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

QImage solid(QColor color)
{
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

// A one-page template (version 5) with a title band holding the given objects.
QByteArray titleTemplate(const QByteArray& objects, const QByteArray& bands = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
           "<TfrxReport Version=\"6.0\"><Datasets><item DataSet=\"x\" DataSetName=\"frxDBDataset1\"/></Datasets>\n"
           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
           "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
           "<TfrxReportTitle Name=\"ReportTitle1\" Height=\"300\" Top=\"0\" Width=\"718\">\n" +
           objects + "</TfrxReportTitle>\n" + bands + "</TfrxReportPage></TfrxReport>\n";
}

} // namespace

// Every barcode type evaluates its data per row and decodes back to it.
TEST(ReportObjects, BarcodesEncodeEachRowsDataAndDecodeBack)
{
    const struct
    {
        const char* barType;
        const char* zbarName;
        const char* rows[2];
    } cases[] = {
        {"bcCode128", "CODE-128", {"FV-2024/001", "ab12"}},
        {"bcCode39", "CODE-39", {"FV2024", "X-17"}},
        {"bcCodeEAN13", "EAN-13", {"4006381333931", "5901234123457"}},
        {"bcCodeEAN8", "EAN-8", {"96385074", "65833254"}},
        {"bcCode_2_5_interleaved", "I2/5", {"12345678", "00998877"}},
        {"bcCodeQR", "QR-Code", {"Faktura č. 1", "https://x.cz/2"}},
    };
    for (const auto& c : cases) {
        Report r;
        report::ReportPage& page = r.design().addPage();
        page.paperWidth = page.paperHeight = 120; // small pages render quickly
        r.design().addDataset(kData);
        report::Band& band = page.addBand(report::Band::Kind::MasterData, QStringLiteral("MasterData1"), 170);
        band.dataSetName = kData;
        report::ReportObject& code =
            band.addBarcode(QStringLiteral("BarCode1"), QRectF(40, 10, 360, 140), QLatin1String(c.barType),
                            QStringLiteral("<frxDBDataset1.\"KOD\">"));
        code.showText = false;
        report::TableDataSource data({QStringLiteral("KOD")});
        for (const char* row : c.rows)
            data.addRow({QString::fromUtf8(row)});
        r.bindDataSource(kData, &data);
        r.prepare();
        EXPECT_TRUE(r.unsupported().isEmpty()) << c.barType;
        const QString pdf = reporttest::exportPdf(r, QStringLiteral("barcode.pdf"));
        QStringList expected;
        for (const char* row : c.rows)
            expected << QLatin1String(c.zbarName) + u':' + QString::fromUtf8(row);
        expected.sort();
        EXPECT_EQ(decodeBarcodes(pdf), expected) << c.barType;
    }
}

// A template's barcode reads its Expression, else its field, else its text; the code prints
// under the bars; data the symbology cannot hold prints as red text instead of bars.
TEST(ReportObjects, BarcodeFromTemplateReadsFieldAndShowsItsText)
{
    const QByteArray tpl =
        titleTemplate({}, "<TfrxMasterData Name=\"MasterData1\" Top=\"320\" Height=\"120\" Width=\"718\" "
                          "DataSet=\"x\" DataSetName=\"frxDBDataset1\">\n"
                          "<TfrxBarCodeView Name=\"BarCode1\" Left=\"10\" Top=\"5\" Width=\"300\" Height=\"100\" "
                          "BarType=\"bcCode128\" DataField=\"KOD\" DataSetName=\"frxDBDataset1\" Rotation=\"0\" "
                          "Text=\"12345678\"/>\n"
                          "<TfrxBarCodeView Name=\"BarCode2\" Left=\"400\" Top=\"5\" Width=\"300\" Height=\"100\" "
                          "BarType=\"bcCodeEAN13\" Text=\"[frxDBDataset1.&#34;KOD&#34;]\"/>\n"
                          "</TfrxMasterData>\n");
    Report r;
    r.loadFromData(tpl, QStringLiteral("kody.fr3"));
    report::TableDataSource data({QStringLiteral("KOD")});
    data.addRow({QStringLiteral("ABC-1")});
    r.bindDataSource(kData, &data);
    r.prepare();
    const QString pdf = reporttest::exportPdf(r, QStringLiteral("barcode-field.pdf"));
    EXPECT_EQ(decodeBarcodes(pdf), QStringList{QStringLiteral("CODE-128:ABC-1")});
    const QString text = reporttest::pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("ABC-1"))) << text.toStdString(); // under the bars and the EAN error
    EXPECT_EQ(text.count(QStringLiteral("ABC-1")), 2) << text.toStdString();
    // The written template keeps the barcode as it was read.
    Report again;
    again.loadFromData(r.saveToData(), QStringLiteral("kody2.fr3"));
    const report::ReportObject* code = again.findObject(QStringLiteral("BarCode1"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->kind, report::ReportObject::Kind::Barcode);
    EXPECT_EQ(code->barType, QStringLiteral("bcCode128"));
    EXPECT_EQ(code->dataField, QStringLiteral("KOD"));
}

// A barcode's Rotation turns it whole within its box: a quarter-turned Code 128 in a tall box
// has horizontal bars and reads back, in the PDF and in the preview.
TEST(ReportObjects, RotatedBarcodeTurnsWithinItsBox)
{
    const QByteArray tpl = titleTemplate("<TfrxBarCodeView Name=\"BarCode1\" Left=\"100\" Top=\"0\" Width=\"80\" "
                                         "Height=\"280\" BarType=\"bcCode128\" Rotation=\"90\" ShowText=\"False\" "
                                         "Text=\"FV-2024/017\"/>\n");
    Report r;
    r.loadFromData(tpl, QStringLiteral("kod-svisle.fr3"));
    r.prepare();
    const QString pdf = reporttest::exportPdf(r, QStringLiteral("barcode-rotated.pdf"));
    EXPECT_TRUE(writtenByOwnWriter(pdf));
    EXPECT_EQ(decodeBarcodes(pdf), QStringList{QStringLiteral("CODE-128:FV-2024/017")});
    EXPECT_TRUE(r.saveToData().contains("Rotation=\"90\""));
    const int left = qRound(report::mm(10)) + 100, top = qRound(report::mm(10));
    for (const auto& [source, page] :
         {std::pair{"pdf", renderPdf(pdf, 96)}, std::pair{"preview", r.renderPage(0, 96)}}) {
        ASSERT_FALSE(page.isNull()) << source;
        // Bars cross a vertical line many times and a horizontal one through a bar not at all.
        auto changes = [&](QPoint from, QPoint step, int count) {
            int n = 0;
            bool dark = false;
            for (int i = 0; i < count; ++i, from += step) {
                const bool d = qGray(page.pixel(left + from.x(), top + from.y())) < 128;
                n += d != dark;
                dark = d;
            }
            return n;
        };
        EXPECT_GT(changes(QPoint(40, 0), QPoint(0, 1), 280), 20) << source;
        int barRow = 140;
        while (barRow < 200 && qGray(page.pixel(left + 40, top + barRow)) >= 128)
            ++barRow;
        EXPECT_LE(changes(QPoint(10, barRow), QPoint(1, 0), 60), 2) << source;
    }
}

// Pictures embedded in the template (PNG, bitmap with its length first, JPEG), from a blob
// field and from a file next to the program, each drawn where the template puts it.
TEST(ReportObjects, PicturesFromTemplateFieldAndFilePrint)
{
    auto propData = [](const QByteArray& className, const QByteArray& data, bool withLength) {
        QByteArray bytes = char(className.size()) + className;
        if (withLength) {
            const quint32 n = data.size();
            bytes += QByteArray(reinterpret_cast<const char*>(&n), 4);
        }
        return (bytes + data).toHex().toUpper();
    };
    const QString fileName = QStringLiteral("test-objects-logo.png");
    const QString filePath = base::programDir() + fileName;
    ASSERT_TRUE(solid(Qt::magenta).save(filePath));
    struct Remove
    {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{filePath};

    auto picture = [](const char* name, int left, const QByteArray& attrs) {
        return "<TfrxPictureView Name=\"" + QByteArray(name) + "\" Left=\"" + QByteArray::number(left) +
               "\" Top=\"0\" Width=\"100\" Height=\"50\" KeepAspectRatio=\"False\" " + attrs + "/>\n";
    };
    const QByteArray objects =
        picture("Png", 0, "Picture.PropData=\"" + propData("TPngImage", encoded(solid(Qt::red), "PNG"), false) + "\"") +
        picture("Bmp", 120, "Picture.PropData=\"" + propData("TBitmap", encoded(solid(Qt::blue), "BMP"), true) + "\"") +
        picture("Jpg", 240,
                "Picture.PropData=\"" + propData("TJPEGImage", encoded(solid(Qt::green), "JPG"), true) + "\"") +
        picture("Wmf", 360, "Picture.PropData=\"" + propData("TMetafile", QByteArray(40, '\x01'), true) + "\"") +
        picture("Soubor", 480, "FileLink=\"" + fileName.toUtf8() + "\"") +
        picture("Pole", 600, "DataField=\"OBR\" DataSetName=\"frxDBDataset1\"");
    Report r;
    r.loadFromData(titleTemplate(objects), QStringLiteral("obrazky.fr3"));
    report::TableDataSource data({QStringLiteral("OBR")});
    data.addRow({encoded(solid(Qt::yellow), "PNG")});
    r.bindDataSource(kData, &data);
    r.prepare();
    const QImage page = renderPdf(reporttest::exportPdf(r, QStringLiteral("pictures.pdf")), 96);
    ASSERT_FALSE(page.isNull());
    // Inside each picture (100x50, off the placeholder's diagonals); the page origin is at the 10 mm margin.
    auto at = [&](int left) {
        return page.pixelColor(qRound(report::mm(10)) + left + 50, qRound(report::mm(10)) + 10);
    };
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    EXPECT_TRUE(near(at(0), Qt::red)) << at(0).name().toStdString();
    EXPECT_TRUE(near(at(120), Qt::blue)) << at(120).name().toStdString();
    EXPECT_TRUE(near(at(240), Qt::green)) << at(240).name().toStdString();
    EXPECT_TRUE(near(at(360), QColor(0xE0, 0xE0, 0xE0))) << at(360).name().toStdString(); // metafile placeholder
    EXPECT_TRUE(near(at(480), Qt::magenta)) << at(480).name().toStdString();
    EXPECT_TRUE(near(at(600), Qt::yellow)) << at(600).name().toStdString();
}

// Bands and objects the engine cannot draw are named once, in the preview too; the rest prints.
TEST(ReportObjects, WhatCannotPrintIsNamedOnceInThePreview)
{
    const QByteArray tpl = titleTemplate(
        "<TfrxMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Tiskne se\"/>\n"
        "<TfrxRichView Name=\"Rich1\" Left=\"0\" Top=\"30\" Width=\"300\" Height=\"20\"/>\n"
        "<TfrxBarCodeView Name=\"BarCode1\" Left=\"0\" Top=\"60\" Width=\"300\" Height=\"20\" "
        "BarType=\"bcCodePostNet\" "
        "Text=\"1\"/>\n",
        "<TfrxMasterData Name=\"MasterData1\" Top=\"320\" Height=\"20\" Width=\"718\" RowCount=\"3\">\n"
        "<TfrxCheckBoxView Name=\"Check1\" Left=\"0\" Top=\"0\" Width=\"20\" Height=\"20\"/>\n"
        "</TfrxMasterData>\n"
        // a detail band with no master band above it
        "<TfrxDetailData Name=\"DetailData1\" Top=\"310\" Height=\"20\" Width=\"718\"/>\n");
    Report r;
    r.loadFromData(tpl, QStringLiteral("cizi.fr3"));
    r.prepare();
    const QStringList expected{QStringLiteral("DetailData1 (TfrxDetailData)"), QStringLiteral("Rich1 (TfrxRichView)"),
                               QStringLiteral("BarCode1 (TfrxBarCodeView bcCodePostNet)"),
                               QStringLiteral("Check1 (TfrxCheckBoxView)")};
    QStringList got = r.unsupported();
    QStringList want = expected;
    got.sort();
    want.sort();
    EXPECT_EQ(got, want);
    EXPECT_TRUE(reporttest::pdfText(reporttest::exportPdf(r, QStringLiteral("cizi.pdf")))
                    .contains(QStringLiteral("Tiskne se")));
    // Written back, the unknown objects keep their class and place.
    Report again;
    again.loadFromData(r.saveToData(), QStringLiteral("cizi2.fr3"));
    again.prepare();
    got = again.unsupported();
    got.sort();
    EXPECT_EQ(got, want);

    QString shown;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<report::PreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (dialog->unsupportedLabel()->isVisibleTo(dialog))
            shown = dialog->unsupportedLabel()->text();
        dialog->close();
    });
    report::showPreview(r);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Šablona obsahuje prvky, které se netisknou: ")))
        << shown.toStdString();
    for (const QString& item : expected)
        EXPECT_EQ(shown.count(item), 1) << item.toStdString();
}

// A PDF export that fails (disk full, no permission) reports why and leaves the earlier file.
TEST(ReportObjects, FailedPdfExportReportsTheErrorAndKeepsTheEarlierFile)
{
    Report r;
    report::ReportPage& page = r.design().addPage();
    report::Band& band = page.addBand(report::Band::Kind::MasterData, QStringLiteral("MasterData1"), 20);
    band.rowCount = 400;
    band.addMemo(QStringLiteral("Memo1"), QRectF(0, 0, 700, 20), QStringLiteral("Řádek [Line#] Žluťoučký kůň"));
    page.addBand(report::Band::Kind::ReportTitle, QStringLiteral("Title"), 700)
        .addPicture(QStringLiteral("Noise"), QRectF(0, 0, 700, 700));
    QImage noise(600, 600, QImage::Format_RGB32); // does not compress: more than the small disk holds
    std::mt19937 random(12);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random() & 0xFFFFFF);
    r.setPicture(QStringLiteral("Noise"), noise);

    // A full disk: a 64 KiB tmpfs, when the test may mount one (root); else only the unwritable case.
    const QString small = testenv::tmpDir() + QStringLiteral("/small");
    QDir().mkpath(small);
    const bool mounted =
        testenv::run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                               QStringLiteral("size=64k"), QStringLiteral("tmpfs"), small}) == 0;
    if (mounted) {
        const QString path = small + QStringLiteral("/list.pdf");
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("earlier");
        }
        try {
            r.exportPdf(path);
            ADD_FAILURE() << "an export to a full disk reported success";
        } catch (const report::ReportError& e) {
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        }
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("earlier"));
        EXPECT_EQ(QDir(small).entryList(QDir::Files), QStringList{QStringLiteral("list.pdf")}); // no leftovers
        old.close();
        testenv::run(QStringLiteral("umount"), {small});
    }
    const QString missing = testenv::tmpDir() + QStringLiteral("/neni/list.pdf");
    try {
        r.exportPdf(missing);
        ADD_FAILURE() << "an export into a missing directory reported success";
    } catch (const report::ReportError& e) {
        EXPECT_TRUE(e.message().contains(missing)) << e.message().toStdString();
    }
}

// A page with a dataset prints once per record; column header and footer and the overlay
// print on every page of it; the overlay takes no room from the page.
TEST(ReportObjects, PageDatasetColumnBandsAndOverlayPrintOnEveryPage)
{
    const QByteArray tpl =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
        "<TfrxReport Version=\"6.0\"><Datasets><item DataSet=\"x\" DataSetName=\"frxDBDataset1\"/></Datasets>\n"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" DataSet=\"x\" "
        "DataSetName=\"frxDBDataset1\">\n"
        "<TfrxMemoView Name=\"OnPage\" Left=\"400\" Top=\"300\" Width=\"300\" Height=\"20\" "
        "Text=\"Průvodka [frxDBDataset1.&#34;KOD&#34;]\"/>\n"
        "<TfrxOverlay Name=\"Overlay1\" Top=\"0\" Height=\"40\" Width=\"718\">\n"
        "<TfrxMemoView Name=\"Mark\" Left=\"0\" Top=\"600\" Width=\"300\" Height=\"20\" "
        "Text=\"KOPIE\"/></TfrxOverlay>\n"
        "<TfrxColumnHeader Name=\"ColumnHeader1\" Top=\"40\" Height=\"20\" Width=\"718\">\n"
        "<TfrxMemoView Name=\"Head\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Sloupce\"/>"
        "</TfrxColumnHeader>\n"
        "<TfrxReportTitle Name=\"ReportTitle1\" Top=\"60\" Height=\"20\" Width=\"718\">\n"
        "<TfrxMemoView Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" "
        "Text=\"Kód [frxDBDataset1.&#34;KOD&#34;]\"/></TfrxReportTitle>\n"
        "<TfrxColumnFooter Name=\"ColumnFooter1\" Top=\"500\" Height=\"20\" Width=\"718\">\n"
        "<TfrxMemoView Name=\"Foot\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Konec sloupců\"/>"
        "</TfrxColumnFooter>\n"
        "</TfrxReportPage></TfrxReport>\n";
    Report r;
    r.loadFromData(tpl, QStringLiteral("strana.fr3"));
    report::TableDataSource data({QStringLiteral("KOD")});
    for (const char* kod : {"A-1", "B-2", "C-3"})
        data.addRow({QString::fromUtf8(kod)});
    r.bindDataSource(kData, &data);
    r.prepare();
    EXPECT_TRUE(r.unsupported().isEmpty()) << r.unsupported().join(u',').toStdString();
    const QString pdf = reporttest::exportPdf(r, QStringLiteral("page-dataset.pdf"));
    ASSERT_EQ(reporttest::pdfPages(pdf), 3);
    const QStringList kody{QStringLiteral("A-1"), QStringLiteral("B-2"), QStringLiteral("C-3")};
    for (int p = 1; p <= 3; ++p) {
        const QString text = reporttest::pdfText(pdf, p, p);
        const QString kod = kody[p - 1];
        EXPECT_TRUE(text.contains(QStringLiteral("Průvodka ") + kod)) << p << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Kód ") + kod)) << p << text.toStdString();
        for (const char* every : {"KOPIE", "Sloupce", "Konec sloupců"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(every))) << p << every << text.toStdString();
        // the title is the first line: the overlay, 40 px high, pushed nothing down
        EXPECT_TRUE(text.trimmed().startsWith(QStringLiteral("Kód ") + kod)) << text.toStdString();
    }
}

// A highlight's condition is evaluated for every row: the rows it holds for print in its
// colour on its fill, the others as designed. Both template forms are read.
TEST(ReportObjects, HighlightColoursTheRowsItsConditionHolds)
{
    const QByteArray attributeForm =
        "<TfrxMemoView Name=\"Castka\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"30\" Font.Height=\"-24\" "
        "ParentFont=\"False\" Highlight.Condition=\"&#60;frxDBDataset1.&#34;CASTKA&#34;&#62; &#60; 0\" "
        "Highlight.Font.Color=\"255\" Highlight.Font.Style=\"1\" Highlight.Color=\"65535\" "
        "Text=\"██████ [frxDBDataset1.&#34;CASTKA&#34;]\"/>\n";
    const QByteArray childForm =
        "<TfrxMemoView Name=\"Castka\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"30\" Font.Height=\"-24\" "
        "ParentFont=\"False\" Text=\"██████ [frxDBDataset1.&#34;CASTKA&#34;]\">\n"
        "<TfrxHighlight Condition=\"&#60;frxDBDataset1.&#34;CASTKA&#34;&#62; &#60; 0\" Font.Color=\"255\" "
        "Fill.BackColor=\"65535\"/></TfrxMemoView>\n";
    for (const QByteArray& memo : {attributeForm, childForm}) {
        const QByteArray tpl = titleTemplate(
            {}, "<TfrxMasterData Name=\"MasterData1\" Top=\"320\" Height=\"40\" Width=\"718\" DataSet=\"x\" "
                "DataSetName=\"frxDBDataset1\">\n" +
                    memo + "</TfrxMasterData>\n");
        Report r;
        r.loadFromData(tpl, QStringLiteral("zvyrazneni.fr3"));
        report::TableDataSource data({QStringLiteral("CASTKA")});
        data.addRow({100});
        data.addRow({-50});
        r.bindDataSource(kData, &data);
        r.prepare();
        const QImage page = renderPdf(reporttest::exportPdf(r, QStringLiteral("highlight.pdf")), 96);
        ASSERT_FALSE(page.isNull());
        const int left = qRound(report::mm(10)), top = qRound(report::mm(10)) + 300; // under the 300 px title
        // Row 1 (y 0..40): black blocks on white; row 2 (y 40..80): red blocks on yellow.
        auto count = [&](int y0, QColor c) {
            int n = 0;
            for (int y = top + y0; y < top + y0 + 30; ++y)
                for (int x = left; x < left + 300; ++x) {
                    const QColor px = page.pixelColor(x, y);
                    n += std::abs(px.red() - c.red()) < 40 && std::abs(px.green() - c.green()) < 40 &&
                         std::abs(px.blue() - c.blue()) < 40;
                }
            return n;
        };
        EXPECT_GT(count(0, Qt::black), 500);
        EXPECT_EQ(count(0, Qt::red), 0);
        EXPECT_EQ(count(0, Qt::yellow), 0);
        EXPECT_GT(count(40, Qt::red), 500);
        EXPECT_GT(count(40, Qt::yellow), 500);
        EXPECT_EQ(count(40, Qt::black), 0);
    }
}

// AutoWidth draws a memo's frame around its text, not its design width; smMaxHeight fills a
// memo down to the bottom of a band that a long neighbour stretched.
TEST(ReportObjects, AutoWidthAndMaxHeightFollowTheText)
{
    const QByteArray tpl = titleTemplate(
        {},
        "<TfrxMasterData Name=\"MasterData1\" Top=\"320\" Height=\"20\" Width=\"718\" RowCount=\"1\" "
        "Stretched=\"True\">\n"
        "<TfrxMemoView Name=\"Short\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"20\" AutoWidth=\"True\" "
        "Frame.Typ=\"15\" Frame.Width=\"2\" Text=\"ab\"/>\n"
        "<TfrxMemoView Name=\"Long\" Left=\"420\" Top=\"0\" Width=\"100\" Height=\"20\" "
        "Text=\"jedna dva tři čtyři pět šest sedm osm devět deset\"/>\n"
        "<TfrxMemoView Name=\"Fill\" Left=\"600\" Top=\"0\" Width=\"100\" Height=\"20\" StretchMode=\"smMaxHeight\" "
        "Color=\"16711680\" Text=\"\"/>\n"
        "</TfrxMasterData>\n");
    Report r;
    r.loadFromData(tpl, QStringLiteral("roztazeni.fr3"));
    r.prepare();
    const QImage page = renderPdf(reporttest::exportPdf(r, QStringLiteral("autowidth.pdf")), 96);
    ASSERT_FALSE(page.isNull());
    const int left = qRound(report::mm(10)), top = qRound(report::mm(10)) + 300;
    auto dark = [&](int x, int y) { return qGray(page.pixel(left + x, top + y)) < 128; };
    auto blue = [&](int x, int y) {
        const QColor c = page.pixelColor(left + x, top + y);
        return c.blue() > 200 && c.red() < 60 && c.green() < 60;
    };
    bool frameAtDesignWidth = false, frameNearText = false;
    for (int dx = -2; dx <= 2; ++dx) {
        frameAtDesignWidth |= dark(400 + dx, 10);
        for (int x = 12; x < 40; ++x)
            frameNearText |= dark(x + dx, 10) && dark(x + dx, 15) && dark(x + dx, 5);
    }
    EXPECT_FALSE(frameAtDesignWidth);
    EXPECT_TRUE(frameNearText);
    EXPECT_TRUE(blue(650, 10));
    EXPECT_TRUE(blue(650, 45)) << "the fill stops at its design height";
}

// A subreport prints its page's bands inside the band that holds it, not as a page of its own.
TEST(ReportObjects, SubreportPrintsInsideItsBand)
{
    const QByteArray tpl =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
        "<TfrxReport Version=\"6.0\"><Datasets><item DataSet=\"x\" DataSetName=\"frxDBDataset1\"/></Datasets>\n"
        "<TfrxReportPage Name=\"Page1\">\n"
        "<TfrxReportTitle Name=\"ReportTitle1\" Top=\"0\" Height=\"30\" Width=\"718\">\n"
        "<TfrxMemoView Name=\"Head\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Hlavička\"/>\n"
        "<TfrxSubreport Name=\"Subreport1\" Left=\"0\" Top=\"20\" Width=\"300\" Height=\"10\" Page=\"Page2\"/>\n"
        "</TfrxReportTitle>\n"
        "<TfrxReportSummary Name=\"ReportSummary1\" Top=\"100\" Height=\"20\" Width=\"718\">\n"
        "<TfrxMemoView Name=\"End\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Konec\"/>\n"
        "</TfrxReportSummary></TfrxReportPage>\n"
        "<TfrxReportPage Name=\"Page2\">\n"
        "<TfrxMasterData Name=\"MasterData2\" Top=\"0\" Height=\"20\" Width=\"718\" DataSet=\"x\" "
        "DataSetName=\"frxDBDataset1\">\n"
        "<TfrxMemoView Name=\"Item\" Left=\"20\" Top=\"0\" Width=\"300\" Height=\"20\" "
        "Text=\"Položka [frxDBDataset1.&#34;KOD&#34;]\"/>\n"
        "</TfrxMasterData></TfrxReportPage></TfrxReport>\n";
    Report r;
    r.loadFromData(tpl, QStringLiteral("podsestava.fr3"));
    report::TableDataSource data({QStringLiteral("KOD")});
    for (const char* kod : {"A", "B", "C"})
        data.addRow({QString::fromUtf8(kod)});
    r.bindDataSource(kData, &data);
    r.prepare();
    EXPECT_TRUE(r.unsupported().isEmpty()) << r.unsupported().join(u',').toStdString();
    const QString pdf = reporttest::exportPdf(r, QStringLiteral("subreport.pdf"));
    EXPECT_EQ(reporttest::pdfPages(pdf), 1);
    QStringList lines;
    for (const QString& line : reporttest::pdfText(pdf).split(u'\n', Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Hlavička"), QStringLiteral("Položka A"), QStringLiteral("Položka B"),
                                  QStringLiteral("Položka C"), QStringLiteral("Konec")}));
}

// A memo's Rotation turns its text counterclockwise about the memo's centre, in the preview and
// in the PDF alike. Each square memo holds a left- and top-aligned line, so the corner where the
// ink lies and the direction it runs tell the angle; a quarter turn lays the text out along the
// memo's height, so a long line in a tall narrow memo stays one line.
TEST(ReportObjects, RotatedMemosTurnTheirTextInPreviewAndPdf)
{
    struct Case
    {
        int rotation;
        int left;         // of the 160 px square memo
        bool vertical;    // the line runs up or down the page
        bool right, down; // the half of the square holding the ink
    };
    const Case cases[] = {
        {0, 0, false, false, false},  // reads left to right along the top
        {90, 180, true, false, true}, // reads upwards along the left edge, starting at the bottom
        {180, 360, false, true, true},
        {270, 540, true, true, false}, // reads downwards along the right edge
    };
    QByteArray memos;
    for (const Case& c : cases)
        memos += "<TfrxMemoView Name=\"Turned" + QByteArray::number(c.rotation) + "\" Left=\"" +
                 QByteArray::number(c.left) +
                 "\" Top=\"0\" Width=\"160\" Height=\"160\" Font.Height=\"-16\" Font.Name=\"DejaVu Sans\" "
                 "ParentFont=\"False\" Rotation=\"" +
                 QByteArray::number(c.rotation) + "\" Text=\"Otoceno " + QByteArray::number(c.rotation) + "\"/>\n";
    memos += "<TfrxMemoView Name=\"Tall\" Left=\"0\" Top=\"180\" Width=\"40\" Height=\"300\" Rotation=\"-270\" "
             "Frame.Typ=\"15\" ParentFont=\"False\" Font.Name=\"DejaVu Sans\" Font.Height=\"-13\" "
             "Text=\"Popis svislého sloupce\"/>\n";
    Report r;
    r.loadFromData(titleTemplate(memos), QStringLiteral("otoceni.fr3"));
    EXPECT_EQ(r.findObject(QStringLiteral("Tall"))->rotation, 90) << "-270 is a quarter turn counterclockwise";
    r.prepare();
    const QString pdf = reporttest::exportPdf(r, QStringLiteral("rotated.pdf"));
    EXPECT_TRUE(writtenByOwnWriter(pdf));
    const QString text = reporttest::pdfText(pdf);
    for (const Case& c : cases)
        EXPECT_TRUE(text.contains(QStringLiteral("Otoceno %1").arg(c.rotation))) << c.rotation << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Popis svislého sloupce"))) << text.toStdString();

    const int left = qRound(report::mm(10)), top = qRound(report::mm(10));
    for (const auto& [source, page] :
         {std::pair{"pdf", renderPdf(pdf, 96)}, std::pair{"preview", r.renderPage(0, 96)}}) {
        ASSERT_FALSE(page.isNull()) << source;
        // The ink's bounding box within a part of the band.
        auto ink = [&](const QRect& area) {
            QRect box;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (qGray(page.pixel(left + x, top + y)) < 128)
                        box |= QRect(x, y, 1, 1);
            return box;
        };
        for (const Case& c : cases) {
            const QRect box = ink(QRect(c.left, 0, 160, 160));
            SCOPED_TRACE(testing::Message() << source << " rotation " << c.rotation << " ink " << box.x() << ','
                                            << box.y() << ' ' << box.width() << 'x' << box.height());
            ASSERT_FALSE(box.isEmpty());
            const QSize run = c.vertical ? box.size().transposed() : box.size();
            EXPECT_GT(run.width(), 50);
            EXPECT_LT(run.height(), 25);
            EXPECT_EQ(box.center().x() > c.left + 80, c.right);
            EXPECT_EQ(box.center().y() > 80, c.down);
        }
        // inside the tall memo's frame: one vertical run about as long as the text
        const QRect tall = ink(QRect(3, 183, 34, 294));
        EXPECT_GT(tall.height(), 100) << source;
        EXPECT_LT(tall.width(), 20) << source;
    }
}

// White text drawn right after a text that had to be cut to its memo keeps its colour: the PDF's
// fill colour set inside the cut text's saved state is gone after it, and must be set again.
TEST(ReportObjects, TextColourHoldsAfterAClippedText)
{
    const QByteArray tpl = titleTemplate(
        "<TfrxShapeView Name=\"Dark\" Left=\"300\" Top=\"0\" Width=\"400\" Height=\"40\" Color=\"8388608\"/>\n"
        "<TfrxMemoView Name=\"Cut\" Left=\"0\" Top=\"0\" Width=\"60\" Height=\"20\" WordWrap=\"False\" "
        "ParentFont=\"False\" Font.Name=\"DejaVu Sans\" "
        "Text=\"abcdefghijklmnopqrstuvwxyz\"/>\n"
        "<TfrxMemoView Name=\"White\" Left=\"320\" Top=\"5\" Width=\"300\" Height=\"30\" ParentFont=\"False\" "
        "Font.Name=\"DejaVu Sans\" Font.Height=\"-24\" Font.Style=\"1\" Font.Color=\"16777215\" Text=\"BILY "
        "TEXT\"/>\n");
    Report r;
    r.loadFromData(tpl, QStringLiteral("barvy.fr3"));
    r.prepare();
    const QString pdf = reporttest::exportPdf(r, QStringLiteral("white-text.pdf"));
    EXPECT_TRUE(writtenByOwnWriter(pdf));
    const QImage page = renderPdf(pdf, 96);
    ASSERT_FALSE(page.isNull());
    const int left = qRound(report::mm(10)), top = qRound(report::mm(10));
    int white = 0;
    for (int y = 5; y < 35; ++y)
        for (int x = 322; x < 450; ++x)
            white += qGray(page.pixel(left + x, top + y)) > 200;
    EXPECT_GT(white, 100);
}

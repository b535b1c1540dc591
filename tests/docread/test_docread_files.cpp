// Whole documents read from disk or memory: QR codes (made with libqrencode) painted onto PDF
// pages and scanned pictures, ISDOC files, ISDOC packages zipped with zip(1) and ISDOC files
// attached into PDFs with qpdf(1).
#include "docread/crosscheck.h"
#include "docread/qrfind.h"
#include "docread/reader.h"
#include "testenv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTransform>

#include <qrencode.h>

#include <gtest/gtest.h>

using namespace docread;

namespace {

const QByteArray qrFaktura = "SID*1.0*ID:2024-0117*DD:20240301*AM:12100.00*INI:25568736*DT:20240315*CRC32:9EAF1BED";
const QByteArray qrPlatba =
    "SPD*1.0*ACC:CZ3103000000270016060243*AM:495.00*CC:CZK*DT:20151217*X-VS:012150672*"
    "X-INV:SID%2A1.0%2AID:012150672%2ADD:20151201%2AINI:60194383%2ADUZP:20151201*CRC32:D2C16B5C";

QString dir()
{
    return testenv::tmpDir();
}

QString path(const QString& name)
{
    return dir() + QLatin1Char('/') + name;
}

QByteArray readAll(const QString& file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    return f.readAll();
}

void writeAll(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
    f.write(bytes);
}

QByteArray isdocFixture()
{
    return readAll(testenv::sourceDir() + QStringLiteral("/tests/docread/fixtures/faktura.isdoc"));
}

// The modules of a QR code for text: true = dark.
std::vector<std::vector<bool>> qrModules(const QByteArray& text)
{
    QRcode* code = QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M);
    EXPECT_NE(code, nullptr);
    std::vector<std::vector<bool>> modules;
    if (!code)
        return modules;
    for (int y = 0; y < code->width; ++y) {
        modules.emplace_back();
        for (int x = 0; x < code->width; ++x)
            modules.back().push_back(code->data[y * code->width + x] & 1);
    }
    QRcode_free(code);
    return modules;
}

// Paints the code (with its four-module quiet zone) as filled squares into rect.
void paintQr(QPainter& painter, const QByteArray& text, const QRectF& rect)
{
    const auto modules = qrModules(text);
    const double n = double(modules.size()) + 8;
    const double unit = rect.width() / n;
    painter.fillRect(rect, Qt::white);
    for (size_t y = 0; y < modules.size(); ++y) {
        for (size_t x = 0; x < modules.size(); ++x) {
            if (modules[y][x])
                painter.fillRect(QRectF(rect.left() + (x + 4) * unit, rect.top() + (y + 4) * unit, unit, unit),
                                 Qt::black);
        }
    }
}

void paintInvoiceText(QPainter& painter, const QRect& area)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(8, area.height() / 60));
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(area.adjusted(area.width() / 12, area.height() / 15, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("FAKTURA - daňový doklad č. 2024-0117\nDodavatel: Žluťoučký kůň s.r.o.\n"
                                    "IČO: 25568736\nK úhradě: 12 100,00 Kč\nSplatnost: 15.03.2024"));
}

// A PDF of A4 pages; page `qrPage` (when >= 0) carries the code, qrMm wide, at the bottom right.
void writePdf(const QString& file, int pages, int qrPage, const QByteArray& text, double qrMm = 40)
{
    QPdfWriter writer(file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(600);
    QPainter painter(&writer);
    const QRect page(0, 0, writer.width(), writer.height());
    const double dotsPerMm = 600 / 25.4;
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        paintInvoiceText(painter, page);
        if (i == qrPage) {
            const double side = qrMm * dotsPerMm;
            paintQr(painter, text,
                    QRectF(page.width() - side - 20 * dotsPerMm, page.height() - side - 30 * dotsPerMm, side, side));
        }
    }
}

// A page as a scanner delivers it: 200 dpi, the code 40 mm wide.
QImage scannedPage(const QByteArray& text)
{
    QImage page(1654, 2339, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    paintInvoiceText(painter, page.rect());
    const double side = 40 / 25.4 * 200;
    paintQr(painter, text, QRectF(page.width() - side - 160, page.height() - side - 240, side, side));
    return page;
}

QImage rotated(const QImage& image, double degrees)
{
    QImage turned = image.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
    QImage flat(turned.size(), QImage::Format_RGB32);
    flat.fill(Qt::white); // the corners a rotation uncovers are white paper, not black
    QPainter(&flat).drawImage(0, 0, turned);
    return flat;
}

QByteArray jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPG", quality));
    return bytes;
}

void zip(const QString& archive, const QString& workDir, const QStringList& members)
{
    QFile::remove(archive);
    QString out;
    ASSERT_EQ(testenv::run(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("cd '%1' && zip -q -X '%2' %3")
                                                      .arg(workDir, archive, members.join(QLatin1Char(' ')))},
                           &out),
              0)
        << out.toStdString();
}

void attach(const QString& pdf, const QString& attachment, const QString& out)
{
    QString log;
    ASSERT_EQ(testenv::run(QStringLiteral("qpdf"),
                           {pdf, QStringLiteral("--add-attachment"), attachment, QStringLiteral("--"), out}, &log),
              0)
        << log.toStdString();
}

void expectQrFaktura(const ReadResult& result)
{
    ASSERT_TRUE(result.data.has_value()) << result.error.toStdString();
    EXPECT_EQ(result.data->source, SourceKind::QrFaktura);
    EXPECT_EQ(result.data->invoiceNumber, QStringLiteral("2024-0117"));
    EXPECT_EQ(result.data->supplierIco, QStringLiteral("25568736"));
    EXPECT_DOUBLE_EQ(result.data->amount.value_or(0), 12100.0);
    EXPECT_EQ(result.data->dueDate, QDate(2024, 3, 15));
    EXPECT_EQ(result.data->checksum, ChecksumState::Valid);
    EXPECT_TRUE(result.error.isEmpty());
}

void expectIsdoc(const ReadResult& result)
{
    ASSERT_TRUE(result.data.has_value()) << result.error.toStdString();
    EXPECT_EQ(result.data->source, SourceKind::Isdoc);
    EXPECT_EQ(result.data->invoiceNumber, QStringLiteral("FV-2024/0117"));
    EXPECT_EQ(result.data->supplierIco, QStringLiteral("25568736"));
    EXPECT_EQ(result.data->supplierName, QStringLiteral("Žluťoučký kůň s.r.o."));
    EXPECT_DOUBLE_EQ(result.data->amount.value_or(0), 12100.0);
}

} // namespace

TEST(QrDocuments, PdfPageCarryingTheCode)
{
    // The code on the second of three pages: every page is looked at.
    writePdf(path(QStringLiteral("qr.pdf")), 3, 1, qrFaktura);
    const ReadResult result = readDocument(path(QStringLiteral("qr.pdf")));
    EXPECT_EQ(result.kind, DocumentKind::Pdf);
    expectQrFaktura(result);
    EXPECT_EQ(result.documentBytes, readAll(path(QStringLiteral("qr.pdf"))));
    EXPECT_EQ(result.documentSuffix, QStringLiteral("pdf"));

    writePdf(path(QStringLiteral("platba.pdf")), 1, 0, qrPlatba);
    const ReadResult platba = readDocument(path(QStringLiteral("platba.pdf")));
    ASSERT_TRUE(platba.data.has_value()) << platba.error.toStdString();
    EXPECT_EQ(platba.data->source, SourceKind::QrPlatba);
    EXPECT_EQ(platba.data->invoiceNumber, QStringLiteral("012150672"));
    EXPECT_DOUBLE_EQ(platba.data->amount.value_or(0), 495.0);
}

TEST(QrDocuments, SmallCodeNeedsTheFinerRendering)
{
    // 9 mm for about 50 modules with the quiet zone: about one pixel a module at 150 dpi, two at 300.
    const QString file = path(QStringLiteral("small.pdf"));
    writePdf(file, 1, 0, qrFaktura, 9);
    // Independent tools confirm that the coarse rendering alone does not read it.
    QString out;
    ASSERT_EQ(testenv::run(QStringLiteral("pdftoppm"),
                           {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-gray"),
                            QStringLiteral("-singlefile"), file, path(QStringLiteral("small150"))}),
              0);
    testenv::run(QStringLiteral("zbarimg"),
                 {QStringLiteral("-q"), QStringLiteral("--raw"), path(QStringLiteral("small150.pgm"))}, &out);
    EXPECT_FALSE(out.contains(QLatin1String("SID*"))) << "the fixture no longer needs 300 dpi";
    expectQrFaktura(readDocument(file));
}

TEST(QrDocuments, ScannedPictures)
{
    const QImage page = scannedPage(qrFaktura);
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* fileName;
    } cases[] = {
        {"a JPEG scan", jpeg(page, 85), "scan.jpg"},
        {"a scan skewed by 7 degrees", jpeg(rotated(page, 7), 80), "sikmo.jpg"},
        {"a page scanned upside down", jpeg(rotated(page, 180), 80), "obracene.jpg"},
        {"a page scanned sideways", jpeg(rotated(page, 90), 80), "bokem.jpg"},
        {"a low-resolution, heavily compressed scan (75 dpi, quality 35)",
         jpeg(page.scaled(620, 877, Qt::KeepAspectRatio, Qt::SmoothTransformation), 35), "hrube.jpg"},
        {"a PNG named .jpg",
         [&] {
             QByteArray bytes;
             QBuffer buffer(&bytes);
             buffer.open(QIODevice::WriteOnly);
             page.save(&buffer, "PNG");
             return bytes;
         }(),
         "png.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path(QString::fromLatin1(c.fileName)), c.bytes);
        const ReadResult result = readDocument(path(QString::fromLatin1(c.fileName)));
        EXPECT_EQ(result.kind, DocumentKind::Image);
        expectQrFaktura(result);
        EXPECT_EQ(result.documentBytes, c.bytes);
    }
}

TEST(QrDocuments, CoarseScanIsReadEnlarged)
{
    // 490 pixels across an A4 page (about 60 dpi), quality 50: under two pixels a module.
    const QString file = path(QStringLiteral("hrubsi.jpg"));
    writeAll(file, jpeg(scannedPage(qrFaktura).scaledToWidth(490, Qt::SmoothTransformation), 50));
    QString out;
    testenv::run(QStringLiteral("zbarimg"),
                 {QStringLiteral("--nodbus"), QStringLiteral("-q"), QStringLiteral("--raw"), file}, &out);
    EXPECT_FALSE(out.contains(QLatin1String("SID*"))) << "the fixture no longer needs enlarging";
    expectQrFaktura(readDocument(file));
}

TEST(QrDocuments, CzechTextSurvivesDecoding)
{
    // A byte-mode code with UTF-8 letters (in the free-text key): the text comes back unchanged.
    const QString text = QStringLiteral("SID*1.0*ID:2024-0117*MSG:Dodávka kancelářských potřeb – Žluťoučký kůň úpěl*"
                                        "AM:12100.00*INI:25568736*DD:20240301");
    QImage image(700, 700, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        paintQr(painter, text.toUtf8(), QRectF(25, 25, 650, 650));
    }
    EXPECT_EQ(decodeQrCodes(image), QStringList{text});
    const auto data = findInvoiceQr(image);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->invoiceNumber, QStringLiteral("2024-0117"));
    EXPECT_EQ(data->supplierIco, QStringLiteral("25568736"));
}

TEST(QrDocuments, OtherCodesAreSkipped)
{
    // A page with a web link code first and the invoice code second: the invoice code wins.
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        paintQr(painter, "https://example.cz/objednavka/17", QRectF(100, 100, 300, 300));
        paintQr(painter, qrPlatba, QRectF(700, 1200, 400, 400));
    }
    EXPECT_EQ(decodeQrCodes(page).size(), 2);
    const auto data = findInvoiceQr(page);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->invoiceNumber, QStringLiteral("012150672"));

    // Only codes without invoice data: nothing, with a reason.
    QImage other(600, 600, QImage::Format_RGB32);
    other.fill(Qt::white);
    {
        QPainter painter(&other);
        paintQr(painter, "SPD*1.0*ACC:CZ3103000000270016060243*AM:495.00*CC:CZK", QRectF(50, 50, 500, 500));
    }
    writeAll(path(QStringLiteral("platba-bez-faktury.png")), [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        other.save(&buffer, "PNG");
        return bytes;
    }());
    const ReadResult result = readDocument(path(QStringLiteral("platba-bez-faktury.png")));
    EXPECT_FALSE(result.data.has_value());
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(result.documentBytes.isEmpty()); // the file can still be stored
}

TEST(IsdocDocuments, BareFilePackageAndPdfAttachment)
{
    const QString work = path(QStringLiteral("isdoc"));
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    const QByteArray isdoc = isdocFixture();
    writeAll(work + QStringLiteral("/doklad.isdoc"), isdoc);

    // A bare ISDOC file, also when named like a PDF.
    expectIsdoc(readDocument(work + QStringLiteral("/doklad.isdoc")));
    writeAll(work + QStringLiteral("/omylem.pdf"), isdoc);
    const ReadResult misnamed = readDocument(work + QStringLiteral("/omylem.pdf"));
    EXPECT_EQ(misnamed.kind, DocumentKind::Isdoc);
    expectIsdoc(misnamed);
    EXPECT_EQ(misnamed.documentBytes, isdoc);

    // A package whose manifest names the main document; a decoy ISDOC comes first in the zip.
    QByteArray decoy = isdoc;
    decoy.replace("FV-2024/0117", "DECOY-1");
    writeAll(work + QStringLiteral("/a-stara.isdoc"), decoy);
    writeAll(work + QStringLiteral("/manifest.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                     "<manifest xmlns=\"http://isdoc.cz/namespace/2013/manifest\">\n"
                                                     "  <maindocument filename=\"doklad.isdoc\"/>\n"
                                                     "  <supplementarydocuments>\n"
                                                     "    <document filename=\"faktura.pdf\"/>\n"
                                                     "  </supplementarydocuments>\n"
                                                     "</manifest>\n");
    writePdf(work + QStringLiteral("/faktura.pdf"), 1, -1, QByteArray());
    zip(path(QStringLiteral("balik.isdocx")), work,
        {QStringLiteral("a-stara.isdoc"), QStringLiteral("manifest.xml"), QStringLiteral("doklad.isdoc"),
         QStringLiteral("faktura.pdf")});
    const ReadResult package = readDocument(path(QStringLiteral("balik.isdocx")));
    EXPECT_EQ(package.kind, DocumentKind::IsdocPackage);
    expectIsdoc(package);
    // What gets stored for a package is its PDF.
    EXPECT_EQ(package.documentBytes, readAll(work + QStringLiteral("/faktura.pdf")));
    EXPECT_EQ(package.documentSuffix, QStringLiteral("pdf"));

    // Without a manifest (older packages) the first ISDOC is read; without a PDF the package is stored.
    zip(path(QStringLiteral("stary.isdocx")), work, {QStringLiteral("doklad.isdoc")});
    const ReadResult old = readDocument(path(QStringLiteral("stary.isdocx")));
    expectIsdoc(old);
    EXPECT_EQ(old.documentBytes, readAll(path(QStringLiteral("stary.isdocx"))));

    // A PDF carrying the ISDOC as an attachment; the page also has a QR code of another
    // invoice, and the attached e-invoice counts.
    writePdf(work + QStringLiteral("/stranka.pdf"), 1, 0, qrFaktura);
    attach(work + QStringLiteral("/stranka.pdf"), work + QStringLiteral("/doklad.isdoc"),
           path(QStringLiteral("isdoc-v-pdf.pdf")));
    const ReadResult inPdf = readDocument(path(QStringLiteral("isdoc-v-pdf.pdf")));
    EXPECT_EQ(inPdf.kind, DocumentKind::Pdf);
    expectIsdoc(inPdf);
    EXPECT_EQ(inPdf.documentBytes, readAll(path(QStringLiteral("isdoc-v-pdf.pdf"))));

    // An attachment of another kind leaves the QR code to be read.
    attach(work + QStringLiteral("/stranka.pdf"), work + QStringLiteral("/manifest.xml"),
           path(QStringLiteral("jina-priloha.pdf")));
    expectQrFaktura(readDocument(path(QStringLiteral("jina-priloha.pdf"))));
}

TEST(HostileDocuments, FailWithAReason)
{
    const QString work = path(QStringLiteral("zle"));
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    writePdf(work + QStringLiteral("/cela.pdf"), 1, 0, qrFaktura);
    const QByteArray pdf = readAll(work + QStringLiteral("/cela.pdf"));

    // An ISDOC entry that inflates to 80 MB.
    {
        QFile big(work + QStringLiteral("/velky.isdoc"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        const QByteArray zeros(1024 * 1024, ' ');
        big.write("<?xml version=\"1.0\"?><Invoice xmlns=\"http://isdoc.cz/namespace/2013\"><Note>");
        for (int i = 0; i < 80; ++i)
            big.write(zeros);
    }
    zip(path(QStringLiteral("bomba.isdocx")), work, {QStringLiteral("velky.isdoc")});
    QFile::remove(work + QStringLiteral("/velky.isdoc"));

    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* hint;
    } cases[] = {
        {"empty", QByteArray(), "x.pdf"},
        {"random bytes", QByteArray("\x13\x37\x00\xFFnot a document", 18), "x.jpg"},
        {"half a PDF", pdf.left(pdf.size() / 2), "x.pdf"},
        {"a PDF header and nothing else", QByteArray("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"), "x.pdf"},
        {"a JPEG header and nothing else", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF"), "x.jpg"},
        {"half a package", readAll(path(QStringLiteral("bomba.isdocx"))).left(200), "x.isdocx"},
        {"a package inflating past the limit", readAll(path(QStringLiteral("bomba.isdocx"))), "x.isdocx"},
        {"a zip of something else",
         [&] {
             writeAll(work + QStringLiteral("/text.txt"), "hello");
             zip(path(QStringLiteral("jiny.zip")), work, {QStringLiteral("text.txt")});
             return readAll(path(QStringLiteral("jiny.zip")));
         }(),
         "x.isdocx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult result = readDocumentBytes(c.bytes, QString::fromLatin1(c.hint));
        EXPECT_FALSE(result.data.has_value());
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_EQ(result.documentBytes, c.bytes);
    }

    const ReadResult missing = readDocument(path(QStringLiteral("neni.pdf")));
    EXPECT_FALSE(missing.data.has_value());
    EXPECT_FALSE(missing.error.isEmpty());
}

TEST(CrossCheckDocuments, MistypedAmountIsCaught)
{
    // The record was typed with 1210 where the scanned invoice says 12100.
    writeAll(path(QStringLiteral("preklep.jpg")), jpeg(scannedPage(qrFaktura), 85));
    const ReadResult result = readDocument(path(QStringLiteral("preklep.jpg")));
    ASSERT_TRUE(result.data.has_value()) << result.error.toStdString();
    const RecordValues record{QStringLiteral("25568736"), QStringLiteral("2024-0117"), 1210.0, QDate(2024, 3, 1),
                              QDate(2024, 3, 15)};
    const auto differences = compareWithRecord(*result.data, record);
    ASSERT_EQ(differences.size(), 1);
    EXPECT_EQ(differences[0].field, QStringLiteral("Částka Kč"));
    const QString message = differencesMessage(differences);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Pozor - údaje dokladu se liší od záznamu:\n")));
    EXPECT_TRUE(message.contains(QStringLiteral("1\u00A0210,00")));
    EXPECT_TRUE(message.contains(QStringLiteral("12\u00A0100,00")));
}

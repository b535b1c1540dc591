// Records started from received documents in the real main window: a QR code on a PDF page,
// ISDOC files and packages, a document without data; the IČO check digit on leaving the field;
// the comparison of a loaded document with its invoice in the document window.
#include "app/filedialog.h"
#include "app/messagedialog.h"
#include "base/progdir.h"
#include "db/sqltext.h"
#include "docread/isdocpdf.h"
#include "docread/reader.h"
#include "documents/tsken.h"
#include "entry/entrypanel.h"
#include "entry_fixture.h"
#include "findchild.h"
#include "list/invoicelist.h"
#include "scan/sanescanner.h"
#include "testenv.h"
#include "window/tform3.h"
#include "windowwatch.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

using Answer = app::MessageDialog::Answer;

namespace {

const QByteArray kQr = "SID*1.0*ID:2024-0117*DD:20240301*AM:12100.00*INI:25568736*DT:20240315*CRC32:9EAF1BED";
const QString kIcoWarning = QStringLiteral("Pozor - IČO nemá platný kontrolní součet");
const QString kDuplicate = QStringLiteral("POZOR - číslo faktury u uvedeného IČO existuje!");

QByteArray readFile(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The QR code of a text as qrencode draws it, `scale` pixels a module; null when it fails.
QImage qrCode(const QString& png, const QByteArray& text, int scale)
{
    QString log;
    EXPECT_EQ(testenv::run(
                  QStringLiteral("qrencode"),
                  {QStringLiteral("-o"), png, QStringLiteral("-s"), QString::number(scale), QString::fromLatin1(text)},
                  &log),
              0)
        << log.toStdString();
    return QImage(png);
}

// A one-page A4 invoice with some text and, when qrText is given, its QR code (made by
// qrencode) 40 mm wide at the bottom right.
void writeInvoicePdf(const QString& path, const QByteArray& qrText)
{
    QImage code;
    if (!qrText.isEmpty()) {
        code = qrCode(path + QStringLiteral(".qr.png"), qrText, 8);
        ASSERT_FALSE(code.isNull());
    }
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    painter.drawText(200, 300, QStringLiteral("Faktura 2024-0117, k úhradě 12 100,00 Kč"));
    if (!code.isNull()) {
        const int side = int(40 / 25.4 * 300);
        painter.drawImage(QRect(writer.width() - side - 200, writer.height() - side - 300, side, side), code);
    }
}

// A scanned sheet as the file SANE's `pnm` device delivers: a white A4 page at 100 dpi with a
// line of text and, when qrText is given, its QR code (made by qrencode) at the bottom right.
void writeScannedSheet(const QString& path, const QByteArray& qrText)
{
    QImage page(827, 1169, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    painter.drawText(60, 100, QStringLiteral("Faktura 2024-0117, k úhradě 12 100,00 Kč"));
    if (!qrText.isEmpty()) {
        const QImage code = qrCode(path + QStringLiteral(".qr.png"), qrText, 4);
        ASSERT_FALSE(code.isNull());
        painter.drawImage(page.width() - code.width() - 60, page.height() - code.height() - 80, code);
    }
    painter.end();
    ASSERT_TRUE(page.save(path, "PPM")); // binary PPM, which the device reads
}

using testenv::WindowWatch;

int pdfPageCount(const QString& pdf)
{
    QString info;
    testenv::run(QStringLiteral("pdfinfo"), {pdf}, &info);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

struct FromDocumentTest : EntryDbTest
{
    void SetUp() override
    {
        EntryDbTest::SetUp();
        db->exec(QStringLiteral("delete from dokladya"));
        app::MessageDialog::setAutoAnswer(true, Answer::First);
        app::MessageDialog::takeShown();
        static int n = 0;
        dir = testenv::tmpDir() + QStringLiteral("/fromdoc%1/").arg(++n);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }
    void TearDown() override
    {
        form.reset();
        app::FileDialog::setNextFileName(std::nullopt);
        app::MessageDialog::setAutoAnswer(false);
        app::MessageDialog::takeShown();
    }
    void start(const QString& extraIni = QString())
    {
        db->writeSettingsFile(dir, QStringLiteral("[Nastaveni]\nPrvni_FP=150001\nPrvni_FV=250001\n") + extraIni);
        base::setProgramDirForTests(dir);
        form = std::make_unique<Tform3>();
        form->show();
        testenv::child<QTimer>(form.get(), "Timer1")->stop();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        shown();
    }
    template <class T>
    T* child(const char* name)
    {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
    QStringList shown()
    {
        QStringList texts;
        for (const auto& s : app::MessageDialog::takeShown())
            texts << s.text;
        return texts;
    }
    void click(const char* button)
    {
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
        QApplication::processEvents();
    }
    void typeAndLeave(const char* field, const QString& text)
    {
        QLineEdit* e = edit(field);
        e->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier); // typing replaces what the field shows
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(e, &press);
        }
        QTest::keyClick(e, Qt::Key_Tab);
        QApplication::processEvents();
    }
    // Alt+letter on the window. The button it presses clicks itself a moment later, as a
    // mouse click shown on it: wait for what the click does.
    void pressAccessKey(Qt::Key letter, const std::function<bool()>& done)
    {
        QTest::keyClick(form.get(), letter, Qt::AltModifier);
        for (int i = 0; i < 100 && !done(); ++i)
            QTest::qWait(20);
    }
    // The command with a document chosen in its file dialog.
    void fromDocument(const char* button, const QString& file)
    {
        app::FileDialog::setNextFileName(file);
        click(button);
        app::FileDialog::setNextFileName(std::nullopt);
    }
    long long entryId() { return form->entryQuery().asInt(QStringLiteral("id")); }
    // The stored "Faktura" documents of a record.
    QList<QByteArray> invoiceDocuments(long long id)
    {
        db::Dataset q(db->admin());
        q.setSql(QStringLiteral("select d.obsah, d.popis from dokladya d join ledrana l on l.ico = d.ico and "
                                "l.por_cis = d.por_cis where d.typ = 1 and l.id = %1")
                     .arg(id));
        q.open();
        QList<QByteArray> out;
        for (q.first(); !q.eof(); q.next()) {
            EXPECT_EQ(q.asString(QStringLiteral("popis")), QStringLiteral("Faktura"));
            out << q.asBytes(QStringLiteral("obsah"));
        }
        return out;
    }
    // The document window's scanner becomes SANE's `pnm` device delivering sheet (a PPM file).
    // SANE takes its configuration directory once per process, so every case shares one.
    scan::SaneScanner* usePnmScanner(const QString& sheet)
    {
        const QString sane = testenv::tmpDir() + QStringLiteral("/sane-pnm");
        QDir().mkpath(sane);
        writeFile(sane + QStringLiteral("/dll.conf"), "pnm\n");
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(sane));
        auto scanner = std::make_unique<scan::SaneScanner>(dir + QStringLiteral("scanner.ini"));
        scanner->setDefaultSource(QStringLiteral("pnm:0"));
        scanner->setTextOption("filename", sheet);
        scan::SaneScanner* raw = scanner.get();
        form->findChild<Tsken*>(QStringLiteral("Tsken"))->setScanner(std::move(scanner));
        return raw;
    }
    // The PDF tools' view of a stored document.
    QString writeStored(const QByteArray& content, const QString& name)
    {
        writeFile(dir + name, content);
        return dir + name;
    }
    QByteArray isdocFixture()
    {
        return readFile(testenv::sourceDir() + QStringLiteral("/tests/docread/fixtures/faktura.isdoc"));
    }

    std::unique_ptr<Tform3> form;
    QString dir;
};

} // namespace

TEST_F(FromDocumentTest, IcoCheckDigitWarnsAfterTheNameFill)
{
    insertRow("por_cis, druh, cislo, ico, nazev, castka", "2400001, 'FP', 150002, '25568737', 'Beta', 10");
    start();
    click("ColorButton13");
    struct Case
    {
        const char* ico;
        bool warned;
    };
    const Case cases[] = {
        {"25568737", true},    // wrong last digit
        {"25568736", false},   // valid
        {"6947", false},       // valid once padded to 00006947
        {"6948", true},        // padded, wrong
        {"CZ25568737", false}, // a tax number, not an IČO: not checked
        {"ABC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ico);
        typeAndLeave("editico", QString::fromLatin1(c.ico));
        EXPECT_EQ(shown(), c.warned ? QStringList{kIcoWarning} : QStringList{});
        // ponechat keeps the number and the focus moves on
        EXPECT_EQ(form->entryQuery().asString(QStringLiteral("ico")), QString::fromLatin1(c.ico));
        EXPECT_EQ(QApplication::focusWidget(), edit("EditNAZEV"));
    }
    // The name of the newest record with the IČO was filled in before the warning.
    typeAndLeave("editico", QStringLiteral("25568737"));
    EXPECT_EQ(edit("EditNAZEV")->text(), QStringLiteral("Beta"));
    EXPECT_EQ(shown(), QStringList{kIcoWarning});

    // opravit: back in the field with its content selected, and the next try is checked again.
    app::MessageDialog::queueAnswers({Answer::Second});
    typeAndLeave("editico", QStringLiteral("25568737"));
    EXPECT_EQ(shown(), QStringList{kIcoWarning});
    EXPECT_EQ(QApplication::focusWidget(), edit("editico"));
    EXPECT_EQ(edit("editico")->selectedText(), QStringLiteral("25568737"));
    typeAndLeave("editico", QStringLiteral("25568736"));
    EXPECT_EQ(shown(), QStringList{});
}

TEST_F(FromDocumentTest, QrCodeOnAPdfFillsTheRecordAndZapsatStoresThePdf)
{
    // An earlier invoice of the supplier with the same number: the name comes from it and the
    // duplicate number is warned of, as when typed.
    insertRow("por_cis, druh, cislo, ico, nazev, cis_fak, castka",
              "2400001, 'FP', 150002, '25568736', 'Alfa stará', '2024-0117', 10");
    const QString pdf = dir + QStringLiteral("qr.pdf");
    writeInvoicePdf(pdf, kQr);
    start();
    click("ColorButton13");
    const long long allocated = entryId();

    fromDocument("NovyZDokladu2", pdf);
    EXPECT_EQ(shown(), QStringList{kDuplicate});
    EXPECT_EQ(entryId(), allocated) << "the untouched new record is the one filled";
    EXPECT_EQ(form->entryQuery().state(), db::Dataset::State::Edit);
    EXPECT_EQ(form->entryQuery().asString(QStringLiteral("druh")), QStringLiteral("FP"));
    EXPECT_EQ(edit("EditCISLO")->text(), QStringLiteral("150003"));
    EXPECT_EQ(edit("editico")->text(), QStringLiteral("25568736"));
    EXPECT_EQ(edit("EditNAZEV")->text(), QStringLiteral("Alfa stará"));
    EXPECT_EQ(edit("EditCIS_FAK")->text(), QStringLiteral("2024-0117"));
    EXPECT_EQ(form->entryQuery().asFloat(QStringLiteral("castka")), 12100.0);
    EXPECT_EQ(edit("DBDateEdit3")->text(), QStringLiteral("01.03.2024"));
    EXPECT_EQ(edit("DBDateEdit1")->text(), QStringLiteral("15.03.2024"));
    EXPECT_EQ(child<QLabel>("DBText1")->text(), QStringLiteral("14"));
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>("ColorButton3"));

    // Space on the focused Zapsat writes the record and its document.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(shown(), QStringList{});
    EXPECT_EQ(cell(allocated, "druh").toString(), QStringLiteral("FP"));
    EXPECT_EQ(cell(allocated, "cislo").toLongLong(), 150003);
    EXPECT_EQ(cell(allocated, "cis_fak").toString(), QStringLiteral("2024-0117"));
    EXPECT_DOUBLE_EQ(cell(allocated, "castka").toDouble(), 12100.0);
    EXPECT_EQ(cell(allocated, "odeslani").toDate(), QDate(2024, 3, 1));
    EXPECT_EQ(cell(allocated, "splatnost").toDate(), QDate(2024, 3, 15));
    EXPECT_EQ(cell(allocated, "dnu").toInt(), 14);
    EXPECT_EQ(invoiceDocuments(allocated), QList<QByteArray>{readFile(pdf)});
}

TEST_F(FromDocumentTest, IsdocFormsFillTheNameAndStoreAPdf)
{
    const QByteArray xml = isdocFixture();
    // The package's own PDF rendering.
    const QString rendering = dir + QStringLiteral("faktura.pdf");
    writeInvoicePdf(rendering, QByteArray());
    writeFile(dir + QStringLiteral("faktura.isdoc"), xml);
    QString log;
    ASSERT_EQ(testenv::run(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("cd '%1' && zip -q -X faktura.isdocx faktura.isdoc "
                                                                 "faktura.pdf && zip -q -X holy.isdocx faktura.isdoc")
                                                      .arg(dir)},
                           &log),
              0)
        << log.toStdString();
    start();

    // Each later file carries the number the first one wrote: warned of as a duplicate. A package
    // is stored as its PDF rendering; a bare ISDOC, or a package without a rendering, as a PDF
    // carrying the XML unchanged.
    struct Case
    {
        const char* name;
        QStringList said;
        bool storedAsRendering;
    };
    const Case files[] = {
        {"faktura.isdoc", {}, false}, {"faktura.isdocx", {kDuplicate}, true}, {"holy.isdocx", {kDuplicate}, false}};
    for (const auto& [name, said, storedAsRendering] : files) {
        SCOPED_TRACE(name);
        // From the list, with the side panel's command.
        form->findChild<QWidget*>(QStringLiteral("RxDBGrid1"))->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_EQ(form->entryPanel().state(), entry::EntryPanel::State::ListMode);
        fromDocument("NovyZDokladu1", dir + QString::fromLatin1(name));
        EXPECT_EQ(shown(), said);
        EXPECT_EQ(edit("EditNAZEV")->text(), QStringLiteral("Žluťoučký kůň s.r.o."));
        EXPECT_EQ(edit("EditCIS_FAK")->text(), QStringLiteral("FV-2024/0117"));
        EXPECT_EQ(form->entryQuery().asFloat(QStringLiteral("castka")), 12100.0);
        const long long id = entryId();
        click("ColorButton3");
        EXPECT_EQ(shown(), QStringList{});
        EXPECT_EQ(cell(id, "nazev").toString(), QStringLiteral("Žluťoučký kůň s.r.o."));
        const QList<QByteArray> stored = invoiceDocuments(id);
        ASSERT_EQ(stored.size(), 1);
        if (storedAsRendering) {
            EXPECT_EQ(stored[0], readFile(rendering));
        } else {
            ASSERT_TRUE(stored[0].startsWith("%PDF-"));
            QByteArray attached;
            ASSERT_TRUE(docread::extractIsdocFromPdf(stored[0], &attached));
            EXPECT_EQ(attached, xml);
        }
    }
}

TEST_F(FromDocumentTest, DocumentWithoutDataStartsTheRecordAndAnAbandonedOneIsNotAttached)
{
    const QString pdf = dir + QStringLiteral("plain.pdf");
    writeInvoicePdf(pdf, QByteArray());
    start();
    const long long allocated = entryId();

    fromDocument("NovyZDokladu2", pdf);
    const QStringList said = shown();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("Z dokladu nelze přečíst údaje faktury"))) << said[0].toStdString();
    EXPECT_EQ(entryId(), allocated);
    EXPECT_EQ(form->entryQuery().asString(QStringLiteral("druh")), QStringLiteral("FP"));
    EXPECT_EQ(edit("editico")->text(), QString());
    EXPECT_EQ(QApplication::focusWidget(), edit("editico"));
    typeAndLeave("editico", QStringLiteral("25568736"));
    typeAndLeave("EditNAZEV", QStringLiteral("Alfa"));
    typeAndLeave("EditCIS_FAK", QStringLiteral("F-1"));
    typeAndLeave("EditCASTKA", QStringLiteral("500"));
    click("ColorButton3");
    EXPECT_EQ(shown(), QStringList{});
    EXPECT_EQ(invoiceDocuments(allocated), QList<QByteArray>{readFile(pdf)});

    // A document the user walks away from stays with nobody: the next record, typed by hand on
    // the same free row, is written without it.
    const long long next = entryId();
    fromDocument("NovyZDokladu2", pdf);
    shown();
    form->findChild<QWidget*>(QStringLiteral("RxDBGrid1"))->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    click("ColorButton13");
    EXPECT_EQ(entryId(), next);
    auto* kind = child<QComboBox>("editdruh");
    kind->setFocus();
    while (kind->currentText() != QLatin1String("FP"))
        QTest::keyClick(kind, kind->currentIndex() < kind->findText(QStringLiteral("FP")) ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(kind, Qt::Key_Tab);
    typeAndLeave("editico", QStringLiteral("25568736"));
    typeAndLeave("EditNAZEV", QStringLiteral("Alfa"));
    typeAndLeave("EditCIS_FAK", QStringLiteral("F-2"));
    typeAndLeave("EditCASTKA", QStringLiteral("700"));
    click("ColorButton3");
    EXPECT_EQ(shown(), QStringList{});
    EXPECT_DOUBLE_EQ(cell(next, "castka").toDouble(), 700.0);
    EXPECT_EQ(invoiceDocuments(next), QList<QByteArray>{});
}

// Alt+E scans through SANE; the second page's QR code fills the record; Alt+Z writes it with
// both pages stored as its "Faktura".
TEST_F(FromDocumentTest, ScannedPagesWithAQrCodeFillTheRecordAndZapsatStoresTheScan)
{
    insertRow("por_cis, druh, cislo, ico, nazev", "2400001, 'FP', 150002, '25568736', 'Alfa'");
    const QString plain = dir + QStringLiteral("plain.ppm");
    const QString coded = dir + QStringLiteral("coded.ppm");
    writeScannedSheet(plain, QByteArray());
    writeScannedSheet(coded, kQr);
    start();
    click("ColorButton13");
    const long long allocated = entryId();
    scan::SaneScanner* scanner = usePnmScanner(plain);
    // Each page preview is closed once up; after the first the device is given the coded sheet.
    int previews = 0;
    WindowWatch closer(QStringLiteral("pagePreview"), [&](QWidget* w) {
        if (++previews == 1)
            scanner->setTextOption("filename", coded);
        QTimer::singleShot(0, w, [w] { static_cast<QDialog*>(w)->reject(); });
    });

    app::MessageDialog::queueAnswers({Answer::First, Answer::Second}); // další strana, hotovo
    pressAccessKey(Qt::Key_E, [&] { return previews == 2; });
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(previews, 2);
    EXPECT_EQ(shown(),
              (QStringList{QStringLiteral("Vyberte čím pokračovat:"), QStringLiteral("Vyberte čím pokračovat:")}));
    EXPECT_EQ(entryId(), allocated);
    EXPECT_EQ(form->entryQuery().state(), db::Dataset::State::Edit);
    EXPECT_EQ(edit("editico")->text(), QStringLiteral("25568736"));
    EXPECT_EQ(edit("EditNAZEV")->text(), QStringLiteral("Alfa"));
    EXPECT_EQ(edit("EditCIS_FAK")->text(), QStringLiteral("2024-0117"));
    EXPECT_EQ(form->entryQuery().asFloat(QStringLiteral("castka")), 12100.0);
    EXPECT_EQ(edit("DBDateEdit3")->text(), QStringLiteral("01.03.2024"));
    EXPECT_EQ(edit("DBDateEdit1")->text(), QStringLiteral("15.03.2024"));
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>("ColorButton3"));

    pressAccessKey(Qt::Key_Z, [&] { return form->entryQuery().asInt(QStringLiteral("id")) != allocated; });
    EXPECT_EQ(shown(), QStringList{});
    EXPECT_EQ(cell(allocated, "cis_fak").toString(), QStringLiteral("2024-0117"));
    EXPECT_DOUBLE_EQ(cell(allocated, "castka").toDouble(), 12100.0);
    const QList<QByteArray> stored = invoiceDocuments(allocated);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(pdfPageCount(writeStored(stored[0], QStringLiteral("stored.pdf"))), 2);
    // The stored scan still carries the code the record was filled from.
    const docread::ReadResult again = docread::readDocumentBytes(stored[0], QStringLiteral("pdf"));
    ASSERT_TRUE(again.data.has_value()) << again.error.toStdString();
    EXPECT_EQ(again.data->invoiceNumber, QStringLiteral("2024-0117"));
}

// A scanned page without a code starts the record with the scan attached and says so; storno in
// the scan starts nothing.
TEST_F(FromDocumentTest, ScannedPageWithoutACodeStartsTheRecordAndStornoStartsNothing)
{
    const QString plain = dir + QStringLiteral("plain.ppm");
    writeScannedSheet(plain, QByteArray());
    start();
    const long long allocated = entryId();
    usePnmScanner(plain);
    int previews = 0;
    WindowWatch closer(QStringLiteral("pagePreview"), [&](QWidget* w) {
        ++previews;
        QTimer::singleShot(0, w, [w] { static_cast<QDialog*>(w)->reject(); });
    });

    // From the list, with the side panel's button.
    form->findChild<QWidget*>(QStringLiteral("RxDBGrid1"))->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(form->entryPanel().state(), entry::EntryPanel::State::ListMode);
    app::MessageDialog::queueAnswers({Answer::Third}); // storno
    click("NovyZeSkenu1");
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Vyberte čím pokračovat:")});
    EXPECT_EQ(form->entryPanel().state(), entry::EntryPanel::State::ListMode);
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("_novy.pdf")));

    app::MessageDialog::queueAnswers({Answer::Second}); // hotovo
    click("NovyZeSkenu1");
    const QStringList said = shown();
    ASSERT_EQ(said.size(), 2);
    EXPECT_TRUE(said[1].startsWith(QStringLiteral("Z dokladu nelze přečíst údaje faktury"))) << said[1].toStdString();
    EXPECT_TRUE(said[1].contains(QStringLiteral("Na naskenovaných stranách není QR kód"))) << said[1].toStdString();
    EXPECT_EQ(entryId(), allocated);
    EXPECT_EQ(form->entryQuery().asString(QStringLiteral("druh")), QStringLiteral("FP"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), edit("editico"));
    typeAndLeave("editico", QStringLiteral("25568736"));
    typeAndLeave("EditNAZEV", QStringLiteral("Alfa"));
    typeAndLeave("EditCIS_FAK", QStringLiteral("F-1"));
    typeAndLeave("EditCASTKA", QStringLiteral("500"));
    click("ColorButton3");
    EXPECT_EQ(shown(), QStringList{});
    const QList<QByteArray> stored = invoiceDocuments(allocated);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(pdfPageCount(writeStored(stored[0], QStringLiteral("stored.pdf"))), 1);
}

TEST_F(FromDocumentTest, DocumentWindowWarnsWhenTheLoadedDocumentDiffers)
{
    // The record was typed with 1210 where the invoice says 12100.
    const long long id = insertRow("por_cis, druh, cislo, ico, nazev, cis_fak, castka, odeslani, splatnost",
                                   "2400001, 'FP', 150002, '25568736', 'Alfa', '2024-0117', 1210, '2024-03-01', "
                                   "'2024-03-15'");
    const QString pdf = dir + QStringLiteral("qr.pdf");
    writeInvoicePdf(pdf, kQr);
    start();
    ASSERT_TRUE(form->invoiceList().locate(id));
    auto* sken = form->findChild<Tsken*>(QStringLiteral("Tsken"));
    ASSERT_NE(sken, nullptr);
    sken->show();
    QApplication::processEvents();
    auto* invoiceButton = sken->findChild<QPushButton*>(QStringLiteral("suiButton1"));
    auto load = [&] {
        app::FileDialog::setNextFileName(pdf);
        QTest::mousePress(invoiceButton, Qt::RightButton);
        QTest::mouseRelease(invoiceButton, Qt::RightButton);
        sken->findChild<QMenu*>(QStringLiteral("PopupMenu1"))->hide();
        sken->findChild<QAction*>(QStringLiteral("nastzesouboru1"))->trigger();
        app::FileDialog::setNextFileName(std::nullopt);
    };

    // storno: nothing stored.
    app::MessageDialog::queueAnswers({Answer::Second});
    load();
    const auto asked = app::MessageDialog::takeShown();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].text.startsWith(QStringLiteral("Pozor - údaje dokladu se liší od záznamu:")));
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("Částka")));
    EXPECT_FALSE(asked[0].text.contains(QStringLiteral("IČO"))) << "only the differing values";
    EXPECT_EQ(asked[0].buttons, (QStringList{QStringLiteral("pokračovat"), QStringLiteral("storno")}));
    EXPECT_EQ(invoiceDocuments(id), QList<QByteArray>{});

    // pokračovat: stored, the record as it was.
    app::MessageDialog::queueAnswers({Answer::First});
    load();
    EXPECT_EQ(shown().size(), 1);
    EXPECT_EQ(invoiceDocuments(id), QList<QByteArray>{readFile(pdf)});
    EXPECT_DOUBLE_EQ(cell(id, "castka").toDouble(), 1210.0);

    // Once the record agrees, only the overwrite question is asked.
    db->exec(QStringLiteral("update ledrana set castka = 12100 where id = %1").arg(id));
    app::MessageDialog::queueAnswers({Answer::First});
    load();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Pozor - bude přepsán původní dokument!")});
    sken->hide();
}

TEST_F(FromDocumentTest, AmountInAnotherCurrencyIsNotTakenAsKc)
{
    // A payment code in euros carrying the invoice part.
    const QByteArray qrPlatba = "SPD*1.0*ACC:CZ3103000000270016060243*AM:495.00*CC:EUR*DT:20240315*"
                                "X-INV:SID%2A1.0%2AID:E-77%2ADD:20240301%2AINI:25568736";
    const QString pdf = dir + QStringLiteral("eur.pdf");
    writeInvoicePdf(pdf, qrPlatba);
    start();
    const long long allocated = entryId();

    fromDocument("NovyZDokladu2", pdf);
    const QStringList said = shown();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QStringLiteral("EUR"))) << said[0].toStdString();
    EXPECT_EQ(edit("EditCIS_FAK")->text(), QStringLiteral("E-77"));
    EXPECT_EQ(form->entryQuery().asFloat(QStringLiteral("castka")), 0.0);
    // Zapsat refuses the record until the amount in Kč is typed.
    click("ColorButton3");
    EXPECT_EQ(shown().size(), 1);
    EXPECT_EQ(invoiceDocuments(allocated), QList<QByteArray>{});
    typeAndLeave("EditCASTKA", QStringLiteral("12345"));
    click("ColorButton3");
    EXPECT_EQ(shown(), QStringList{});
    EXPECT_DOUBLE_EQ(cell(allocated, "castka").toDouble(), 12345.0);
    EXPECT_EQ(invoiceDocuments(allocated), QList<QByteArray>{readFile(pdf)});
}

TEST_F(FromDocumentTest, ViewOnlyWorkstationStartsNoRecordFromADocument)
{
    // It could not store the document, as the document window refuses to.
    const QString pdf = dir + QStringLiteral("qr.pdf");
    writeInvoicePdf(pdf, kQr);
    start(QStringLiteral("Jen_cteni=ano\n"));
    const long long allocated = entryId();
    fromDocument("NovyZDokladu2", pdf);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("NELZE - pracujete v režimu JEN PROHLÍŽENÍ!")});
    EXPECT_TRUE(edit("editico")->text().isEmpty());
    EXPECT_TRUE(cell(allocated, "druh").isNull());
    // Nor from a scan, which is refused before the scanner is touched (a device without a page
    // to deliver: a scan would ask "opakovat", answered storno).
    usePnmScanner(dir + QStringLiteral("missing.ppm"));
    app::MessageDialog::setAutoAnswer(true, Answer::Second);
    click("NovyZeSkenu2");
    EXPECT_EQ(shown(), QStringList{QStringLiteral("NELZE - pracujete v režimu JEN PROHLÍŽENÍ!")});
    EXPECT_TRUE(cell(allocated, "druh").isNull());
}

// The SANE scanner layer against SANE's own `test` device, configured per test through a private
// SANE_CONFIG_DIR; scanimage on the same configuration gives the reference page.
#include "scan/sanescanner.h"
#include "scan/scansettings.h"
#include "testenv.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace {

// SANE reads the name of its configuration directory once per process, so every case shares
// one directory and rewrites the files in it: the backends offered and the test device's
// settings (lines of test.conf). Returns a fresh working directory for the case.
QString saneSetup(const QString& name, const QByteArray& testConf, const QByteArray& backends = "test\n")
{
    const QString sane = testenv::tmpDir() + QStringLiteral("/sane");
    QDir().mkpath(sane);
    // Because SANE reads this variable only once, it must be set before the first scanner is
    // created, and every later case reuses the same directory. QFile::encodeName gives the path in
    // the local 8-bit file-name encoding.
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(sane));
    const auto write = [&](const QString& file, const QByteArray& text) {
        QFile f(sane + QLatin1Char('/') + file);
        // Each file is truncated, so no part of a longer file left by an earlier case survives.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    // dll.conf lists the backends SANE loads, one per line. An empty list leaves no device at all.
    write(QStringLiteral("dll.conf"), backends);
    write(QStringLiteral("test.conf"), testConf);
    const QString dir = testenv::tmpDir() + QLatin1Char('/') + name;
    // The case directory is emptied first, so leftovers from an earlier run cannot satisfy the
    // checks that files are absent.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

// Puts content that is not a bitmap where the scan will be written. A successful scan must replace
// it, and a failed one must leave no file behind.
void writeStale(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("stale page from an earlier attempt");
}

// Runs `act` when a window named `objectName` is first shown while the watch lives.
class DialogWatch : public QObject
{
public:
    DialogWatch(const QString& objectName, std::function<void(QWidget*)> act)
        : m_name(objectName), m_act(std::move(act))
    {
        // The filter is installed on the whole application, so it sees windows created anywhere,
        // including inside modal calls under test. Qt removes the filter when the watch is
        // destroyed.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the first Show event of an object with this name triggers the action.
        if (event->type() == QEvent::Show && watched->objectName() == m_name && m_act) {
            // m_act is cleared before the call, so the action runs once even if the window is
            // shown again or the action itself shows other windows.
            auto act = std::exchange(m_act, nullptr);
            act(static_cast<QWidget*>(watched));
        }
        // Returning false passes every event on unchanged.
        return false;
    }

private:
    QString m_name;
    std::function<void(QWidget*)> m_act;
};

// Picks `device` in the source dialog and closes it with "Vybrat" or "Storno".
std::unique_ptr<DialogWatch> answerSourceDialog(const QString& device, bool accept)
{
    return std::make_unique<DialogWatch>(QStringLiteral("sourceDialog"), [device, accept](QWidget* dialog) {
        // At its Show event the dialog has not yet entered its modal loop, so the work is posted
        // to run once that loop starts. Because the dialog is the context object, the call is
        // dropped if the dialog is destroyed first.
        QTimer::singleShot(0, dialog, [dialog, device, accept] {
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("deviceList"));
            // The last row whose text starts with device is selected. An empty device matches
            // every row, so the last one is chosen.
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->text().startsWith(device))
                    list->setCurrentRow(i);
            auto* box = dialog->findChild<QDialogButtonBox*>();
            box->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
    });
}

// "BM <width>x<height>x<bits per pixel>" as the file's header says.
QString bitmapHeader(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    // 30 bytes cover the BMP file header and the start of the info header: width at offset 18,
    // height at 22 and bits per pixel at 28, all little-endian. The height's absolute value is
    // used because a negative height only marks a top-down image.
    const QByteArray h = f.read(30);
    if (h.size() < 30)
        return QStringLiteral("short");
    const auto le32 = [&](int at) { return qFromLittleEndian<qint32>(h.constData() + at); };
    return QStringLiteral("%1 %2x%3x%4")
        .arg(QString::fromLatin1(h.left(2)))
        .arg(le32(18))
        .arg(std::abs(le32(22)))
        .arg(qFromLittleEndian<quint16>(h.constData() + 28));
}

// The device the progress dialog names when it closes (the name arrives from the acquiring thread).
void recordDeviceShown(QWidget* dialog, QString* text)
{
    // The label is read when the dialog finishes rather than when it is shown, because the
    // acquiring thread sets the device name after the dialog appears.
    QObject::connect(static_cast<QDialog*>(dialog), &QDialog::finished,
                     [dialog, text] { *text = dialog->findChild<QLabel*>(QStringLiteral("deviceLabel"))->text(); });
}

QImage referenceScan(const QString& dir)
{
    const QString png = dir + QStringLiteral("/reference.pnm");
    QString out;
    // The shell is needed for the output redirection. scanimage inherits SANE_CONFIG_DIR and so
    // sees the same test.conf. Over the 200 mm area at 50 dpi it yields 200 / 25.4 × 50 ≈ 393
    // pixels a side, the size named in the cases below. On a non-zero exit code, the tool's output
    // is printed.
    EXPECT_EQ(testenv::run(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("scanimage -d test:0 --resolution 50 -l 0 -t 0 -x 200 "
                                                                 "-y 200 --format=pnm > '%1'")
                                                      .arg(png)},
                           &out),
              0)
        << out.toStdString();
    return QImage(png);
}

int largestDifference(const QImage& a, const QImage& b)
{
    // Both images are converted to 24-bit RGB so that an 8-bit grey bitmap and a PNM can be
    // compared byte by byte. The caller must make sure the sizes are equal.
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < 3 * x.width(); ++i)
            worst = std::max(worst, std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i])));
    return worst;
}

} // namespace

TEST(SaneScanner, AcquiredBitmapMatchesTheDevicePage)
{
    struct Case
    {
        const char* name;
        QByteArray conf;
        // Line art and 16-bit grey are expected as 8-bit bitmaps, and 16-bit colour as 24-bit.
        const char* header; // width, height and bits per pixel in the Windows bitmap header
    };
    const Case cases[] = {
        {"gray", "mode Gray\ndepth 8\ntest-picture \"Color pattern\"\n", "BM 393x393x8"},
        {"lineart", "mode Gray\ndepth 1\ntest-picture \"Grid\"\n", "BM 393x393x8"},
        {"gray16", "mode Gray\ndepth 16\ntest-picture \"Color pattern\"\n", "BM 393x393x8"},
        {"colour", "mode Color\ndepth 8\ntest-picture \"Color pattern\"\n", "BM 393x393x24"},
        {"colour16", "mode Color\ndepth 16\ntest-picture \"Color pattern\"\n", "BM 393x393x24"},
        {"threepass", "mode Color\nthree-pass true\nthree-pass-order BGR\ntest-picture \"Color pattern\"\n",
         "BM 393x393x24"},
        {"handscanner", "mode Gray\nhand-scanner true\ntest-picture \"Grid\"\n", "BM 216x334x8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = saneSetup(QStringLiteral("acquire-") + QLatin1String(c.name), c.conf);
        const QString bmp = dir + QStringLiteral("/_str.bmp");
        writeStale(bmp);

        // The owner is shown so the test can observe whether it is disabled while the progress
        // dialog is open and enabled again afterwards.
        QWidget owner;
        owner.show();
        QString shownDevice;
        bool ownerDisabled = false;
        DialogWatch watch(QStringLiteral("scanProgressDialog"), [&](QWidget* dialog) {
            ownerDisabled = !owner.isEnabled();
            recordDeviceShown(dialog, &shownDevice);
        });
        {
            // The scanner is destroyed before the checks below, so they see the state after it is
            // gone. A fresh scanner.ini names no source, so the first device is used.
            scan::SaneScanner scanner(dir + QStringLiteral("/scanner.ini"));
            scanner.setResolution(50);
            ASSERT_TRUE(scanner.acquireToFile(&owner, bmp)) << scanner.lastError().toStdString();
            EXPECT_TRUE(scanner.lastError().isEmpty());
        }
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(owner.isEnabled());
        EXPECT_TRUE(shownDevice.contains(QStringLiteral("test:0"))) << shownDevice.toStdString(); // first device

        EXPECT_EQ(bitmapHeader(bmp).toStdString(), c.header);

        const QImage ours(bmp, "BMP");
        const QImage reference = referenceScan(dir);
        ASSERT_FALSE(reference.isNull());
        ASSERT_EQ(ours.size(), reference.size());
        // Both sizes must be above 100, so an empty or tiny page cannot pass the comparison by
        // being trivially equal.
        EXPECT_GT(ours.width(), 100);
        EXPECT_GT(ours.height(), 100);
        EXPECT_LE(largestDifference(ours, reference), 1);
    }
}

// A text option the settings do not cover reaches the device: the `pnm` device delivers the
// file named, on every later scan the file named last. A value too long for the option is
// not set, so the device keeps the file it had.
TEST(SaneScanner, TextOptionReachesTheDevice)
{
    // The pnm backend returns the image file named by its filename option, so each step can pick a
    // known page.
    const QString dir = saneSetup(QStringLiteral("textoption"), QByteArray(), "pnm\n");
    QImage first(60, 40, QImage::Format_RGB32);
    first.fill(QColor(200, 30, 40));
    // A single green pixel at (5, 7) makes any shift or mirroring of the page show up as a
    // difference.
    first.setPixel(5, 7, qRgb(0, 255, 0));
    QImage second(30, 90, QImage::Format_RGB32);
    second.fill(Qt::blue);
    ASSERT_TRUE(first.save(dir + QStringLiteral("/first.ppm"), "PPM"));
    ASSERT_TRUE(second.save(dir + QStringLiteral("/second.ppm"), "PPM"));

    scan::SaneScanner scanner(dir + QStringLiteral("/scanner.ini"));
    scanner.setDefaultSource(QStringLiteral("pnm:0"));
    const QString bmp = dir + QStringLiteral("/_str.bmp");
    struct Step
    {
        QString file;
        const QImage* expected;
    };
    const Step steps[] = {{dir + QStringLiteral("/first.ppm"), &first},
                          {dir + QStringLiteral("/second.ppm"), &second},
                          {dir + QStringLiteral("/") + QString(5000, QLatin1Char('x')), &second}};
    for (const Step& step : steps) {
        // Only the last 12 characters are traced, so the long name does not flood the output.
        SCOPED_TRACE(step.file.right(12).toStdString());
        scanner.setTextOption("filename", step.file);
        ASSERT_TRUE(scanner.acquireToFile(nullptr, bmp)) << scanner.lastError().toStdString();
        const QImage scanned(bmp, "BMP");
        ASSERT_EQ(scanned.size(), step.expected->size());
        // PPM is lossless, so the scan must match the source exactly.
        EXPECT_EQ(largestDifference(scanned, *step.expected), 0);
    }
}

TEST(SaneScanner, ChosenSourceIsRememberedAndUsed)
{
    const QString dir = saneSetup(QStringLiteral("select"), "mode Gray\n");
    const QString ini = dir + QStringLiteral("/scanner.ini");
    {
        scan::SaneScanner scanner(ini);
        EXPECT_TRUE(scanner.defaultSource().isEmpty());
        // The watch must exist before selectSource, because the dialog runs modally inside that
        // call.
        auto answer = answerSourceDialog(QStringLiteral("test:1"), true);
        EXPECT_TRUE(scanner.selectSource(nullptr));
        EXPECT_EQ(scanner.defaultSource(), QStringLiteral("test:1"));

        // Cancelling the dialog keeps the choice made before.
        answer = answerSourceDialog(QStringLiteral("test:0"), false);
        EXPECT_FALSE(scanner.selectSource(nullptr));
        EXPECT_EQ(scanner.defaultSource(), QStringLiteral("test:1"));
    }

    // A later scanner on this workstation scans from the chosen source.
    scan::SaneScanner later(ini);
    EXPECT_EQ(later.defaultSource(), QStringLiteral("test:1"));
    later.setResolution(50);
    QString shownDevice;
    DialogWatch watch(QStringLiteral("scanProgressDialog"),
                      [&](QWidget* dialog) { recordDeviceShown(dialog, &shownDevice); });
    EXPECT_TRUE(later.acquireToFile(nullptr, dir + QStringLiteral("/_str.bmp"))) << later.lastError().toStdString();
    EXPECT_TRUE(shownDevice.contains(QStringLiteral("test:1"))) << shownDevice.toStdString();
}

TEST(SaneScanner, SelectionWithoutScannersSaysSo)
{
    // With no backends and an empty test.conf, no device can be listed.
    const QString dir = saneSetup(QStringLiteral("select-none"), "", "");
    scan::SaneScanner scanner(dir + QStringLiteral("/scanner.ini"));
    scanner.setDefaultSource(QStringLiteral("test:0"));
    auto answer = answerSourceDialog(QString(), false);
    EXPECT_FALSE(scanner.selectSource(nullptr));
    EXPECT_TRUE(scanner.lastError().contains(QStringLiteral("Nebyl nalezen žádný skener")))
        << scanner.lastError().toStdString();
    // When selection fails, the source set earlier stays the default.
    EXPECT_EQ(scanner.defaultSource(), QStringLiteral("test:0"));
}

TEST(SaneScanner, NoPageLeavesNoBitmapAndSaysWhy)
{
    // A slow device: small reads, each delayed, so that a cancel lands mid-page.
    const QByteArray slow = "read-limit true\nread-limit-size 1000\nread-delay true\nread-delay-duration 20000\n";
    enum class Act
    {
        None,
        CancelButton,
        EscKey,
        CloseSource
    };
    struct Case
    {
        const char* name;
        QByteArray conf;
        QByteArray backends;
        QString source;
        Act act;
        QString errorHas;
    };
    // An empty errorHas matches any text, so in the failing-device case only the non-empty error
    // check applies.
    const Case cases[] = {
        {"unknown source", "", "test\n", QStringLiteral("test:7"), Act::None, QStringLiteral("test:7")},
        {"no scanner", "", "", {}, Act::None, QStringLiteral("Nebyl nalezen žádný skener")},
        {"device fails", "read-status-code \"SANE_STATUS_JAMMED\"\n", "test\n", {}, Act::None, {}},
        {"cancel button", slow, "test\n", {}, Act::CancelButton, QStringLiteral("zrušeno")},
        {"escape key", slow, "test\n", {}, Act::EscKey, QStringLiteral("zrušeno")},
        {"source closed", slow, "test\n", {}, Act::CloseSource, QStringLiteral("zrušeno")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir =
            saneSetup(QStringLiteral("nopage-") + QString::fromLatin1(c.name).replace(' ', '-'), c.conf, c.backends);
        const QString bmp = dir + QStringLiteral("/_str.bmp");
        writeStale(bmp);
        scan::SaneScanner scanner(dir + QStringLiteral("/scanner.ini"));
        scanner.setResolution(300);
        if (!c.source.isEmpty())
            scanner.setDefaultSource(c.source);
        // The scanner is captured by reference so that closeSource can be called from the GUI
        // thread while acquisition runs.
        DialogWatch watch(QStringLiteral("scanProgressDialog"), [&scanner, act = c.act](QWidget* dialog) {
            // The 100 ms delay lets reading start before the cancel arrives. For Act::None the
            // timer does nothing.
            QTimer::singleShot(100, dialog, [&scanner, act, dialog] {
                if (act == Act::CancelButton)
                    dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
                else if (act == Act::EscKey)
                    QTest::keyClick(dialog, Qt::Key_Escape);
                else if (act == Act::CloseSource)
                    scanner.closeSource();
            });
        });
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(scanner.acquireToFile(nullptr, bmp));
        EXPECT_LT(clock.elapsed(), 5000); // a cancelled page of several seconds ends promptly
        EXPECT_FALSE(scanner.lastError().isEmpty());
        EXPECT_TRUE(scanner.lastError().contains(c.errorHas)) << scanner.lastError().toStdString();
        // The stale file written before the scan must be gone too, along with any file starting
        // with _str, hidden ones included.
        EXPECT_FALSE(QFile::exists(bmp));
        EXPECT_TRUE(QDir(dir).entryList({QStringLiteral("_str*")}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

// The scanner's own reason for a page that did not come, in Czech and in the backend's words,
// under the program's question.
TEST(SaneScanner, DeviceReasonIsNamed)
{
    struct Case
    {
        const char* status;
        const char* czech;
        const char* backend;
    } cases[] = {
        {"SANE_STATUS_NO_DOCS", "V podavači dokumentů není papír", "Document feeder out of documents"},
        {"SANE_STATUS_COVER_OPEN", "Víko skeneru je otevřené", "Scanner cover is open"},
        {"SANE_STATUS_DEVICE_BUSY", "Skener je zaneprázdněný", "Device busy"},
        {"SANE_STATUS_JAMMED", "Papír v podavači dokumentů uvízl", "Document feeder jammed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const QString dir = saneSetup(QStringLiteral("reason-") + QLatin1String(c.status),
                                      QByteArray("read-status-code \"") + c.status + "\"\n");
        scan::SaneScanner scanner(dir + QStringLiteral("/scanner.ini"));
        scanner.setResolution(50);
        EXPECT_FALSE(scanner.acquireToFile(nullptr, dir + QStringLiteral("/_str.bmp")));
        const QString reason = scanner.lastError();
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.czech))) << reason.toStdString();
        // The backend's own English text must appear next to the Czech one.
        EXPECT_TRUE(reason.contains(QLatin1String(c.backend))) << reason.toStdString();
        // The program's heading, "Chyba skenování dokladu!", is followed by a blank line and then
        // the reason.
        EXPECT_EQ(scan::scanErrorText(reason), QStringLiteral("Chyba skenování dokladu!\n\n") + reason);
    }
    // An empty reason gives the heading alone, with nothing after it.
    EXPECT_EQ(scan::scanErrorText(QString()), QStringLiteral("Chyba skenování dokladu!"));
}

namespace {

// Moves a combo box of the open settings dialog to the entry with that text by arrow keys.
void chooseByKeys(QWidget* dialog, const char* boxName, const QString& text)
{
    auto* box = dialog->findChild<QComboBox*>(QLatin1String(boxName));
    ASSERT_NE(box, nullptr) << boxName;
    const int target = box->findText(text);
    ASSERT_GE(target, 0) << boxName << ": " << text.toStdString();
    // The box is moved with key presses as a user would, not by setting the index. After at most
    // 50 presses the loop ends even if the box does not move, and the EXPECT then fails. The
    // ASSERTs return only from this helper.
    box->setFocus();
    for (int guard = 0; box->currentIndex() != target && guard < 50; ++guard)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(box->currentText(), text);
}

QStringList itemsOf(QWidget* dialog, const char* boxName)
{
    QStringList out;
    // A missing box gives an empty list, so the caller's comparison fails instead of crashing.
    auto* box = dialog->findChild<QComboBox*>(QLatin1String(boxName));
    for (int i = 0; box && i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Answers the settings dialog when it shows: records its lists, chooses, presses OK or Storno.
std::unique_ptr<DialogWatch> answerSettings(std::function<void(QWidget*)> choose, bool accept,
                                            std::map<std::string, QStringList>* offered = nullptr)
{
    // All captures are copies, so the posted work still has them after answerSettings returns. The
    // lists are recorded before choose runs, so they show what the dialog offered when it opened.
    return std::make_unique<DialogWatch>(QStringLiteral("scannerSettingsDialog"), [=](QWidget* dialog) {
        QTimer::singleShot(0, dialog, [=] {
            if (offered)
                for (const char* box : {"sourceBox", "modeBox", "resolutionBox", "pageBox"})
                    (*offered)[box] = itemsOf(dialog, box);
            choose(dialog);
            auto* box = dialog->findChild<QDialogButtonBox*>();
            box->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
    });
}

// Every pixel of an 8-bit page is black or white.
bool onlyBlackAndWhite(const QImage& page)
{
    // Any grey level other than 0 or 255 fails the check.
    const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < gray.height(); ++y)
        for (int x = 0; x < gray.width(); ++x)
            if (gray.constScanLine(y)[x] != 0 && gray.constScanLine(y)[x] != 255)
                return false;
    return true;
}

} // namespace

// The settings dialog lists what the device offers; what is chosen there is kept for that
// scanner and used by its acquisitions.
TEST(SaneScanner, SettingsAreChosenPerScannerAndUsed)
{
    // test.conf starts the device in grey, so the 24-bit bitmap below can only come from the
    // colour mode chosen in the dialog.
    const QString dir = saneSetup(QStringLiteral("settings"), "mode Gray\ndepth 8\ntest-picture \"Color pattern\"\n");
    const QString ini = dir + QStringLiteral("/scanner.ini");
    const QString bmp = dir + QStringLiteral("/_str.bmp");
    scan::SaneScanner scanner(ini);
    scanner.setDefaultSource(QStringLiteral("test:0"));

    std::map<std::string, QStringList> offered;
    auto watch = answerSettings(
        [](QWidget* d) {
            chooseByKeys(d, "modeBox", QStringLiteral("Barevně"));
            chooseByKeys(d, "resolutionBox", QStringLiteral("100 dpi"));
            chooseByKeys(d, "pageBox", QStringLiteral("A6 (105 × 148 mm)"));
        },
        true, &offered);
    ASSERT_TRUE(scanner.editSettings(nullptr)) << scanner.lastError().toStdString();
    EXPECT_EQ(offered["sourceBox"],
              QStringList({QStringLiteral("Plochý skener (sklo)"), QStringLiteral("Podavač dokumentů")}));
    EXPECT_EQ(offered["modeBox"], QStringList({QStringLiteral("Barevně"), QStringLiteral("Odstíny šedi"),
                                               QStringLiteral("Černobíle (perokresba)")}));
    EXPECT_EQ(offered["resolutionBox"].first(), QStringLiteral("75 dpi"));
    EXPECT_EQ(offered["resolutionBox"].last(), QStringLiteral("1200 dpi"));
    // The test device's area is 200 × 200 mm: A4 (cut to the area), A6 and the whole area.
    EXPECT_EQ(offered["pageBox"], QStringList({QStringLiteral("A4 (210 × 297 mm)"), QStringLiteral("A6 (105 × 148 mm)"),
                                               QStringLiteral("Celá plocha skeneru")}));
    // The source was left at the first entry, and the dialog's Czech label is stored as the
    // device's name for it, Flatbed.
    scan::ScanSettings colour{QStringLiteral("Flatbed"), scan::ColourMode::Colour, 100, QStringLiteral("A6")};
    EXPECT_EQ(scanner.settings(QStringLiteral("test:0")), colour);

    ASSERT_TRUE(scanner.acquireToFile(nullptr, bmp)) << scanner.lastError().toStdString();
    // A6 at 100 dpi gives 105 / 25.4 × 100 ≈ 413 by 148 / 25.4 × 100 ≈ 582 pixels, in colour.
    EXPECT_EQ(bitmapHeader(bmp).toStdString(), "BM 413x582x24");

    // Storno keeps what was chosen before.
    watch = answerSettings([](QWidget* d) { chooseByKeys(d, "modeBox", QStringLiteral("Odstíny šedi")); }, false);
    EXPECT_FALSE(scanner.editSettings(nullptr));
    EXPECT_EQ(scanner.settings(QStringLiteral("test:0")), colour);

    // The other scanner, set up from the source list's "Nastavení…": line art over the whole area.
    auto source = std::make_unique<DialogWatch>(QStringLiteral("sourceDialog"), [](QWidget* dialog) {
        QTimer::singleShot(0, dialog, [dialog] {
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("deviceList"));
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->text().startsWith(QLatin1String("test:1")))
                    list->setCurrentRow(i);
            dialog->findChild<QPushButton*>(QStringLiteral("settingsButton"))->click();
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
    });
    watch = answerSettings(
        [](QWidget* d) {
            chooseByKeys(d, "modeBox", QStringLiteral("Černobíle (perokresba)"));
            chooseByKeys(d, "resolutionBox", QStringLiteral("75 dpi"));
            chooseByKeys(d, "pageBox", QStringLiteral("Celá plocha skeneru"));
        },
        true);
    EXPECT_FALSE(scanner.selectSource(nullptr));
    EXPECT_EQ(scanner.defaultSource(), QStringLiteral("test:0"));

    // A later scanner on this workstation finds both; each device scans with its own.
    scan::SaneScanner later(ini);
    EXPECT_EQ(later.settings(QStringLiteral("test:0")), colour);
    // Only mode, dpi and pageSize are compared below; the source of test:1 is not checked. "max"
    // is the stored form of "Celá plocha skeneru", the whole area.
    const scan::ScanSettings lineArt{QString(), scan::ColourMode::LineArt, 75, QStringLiteral("max")};
    EXPECT_EQ(later.settings(QStringLiteral("test:1")).mode, lineArt.mode);
    EXPECT_EQ(later.settings(QStringLiteral("test:1")).dpi, lineArt.dpi);
    EXPECT_EQ(later.settings(QStringLiteral("test:1")).pageSize, lineArt.pageSize);
    later.setDefaultSource(QStringLiteral("test:1"));
    ASSERT_TRUE(later.acquireToFile(nullptr, bmp)) << later.lastError().toStdString();
    // The whole 200 mm area at 75 dpi gives 200 / 25.4 × 75 ≈ 590 pixels a side, as an 8-bit
    // bitmap.
    EXPECT_EQ(bitmapHeader(bmp).toStdString(), "BM 590x590x8");
    EXPECT_TRUE(onlyBlackAndWhite(QImage(bmp)));
}

// A device's settings as one line of a settings file and back.
TEST(ScanSettings, TextRoundTrip)
{
    // The second case puts ';', '=' and '%' in the source name, so toText must write them in a
    // form fromText reads back. The third shows that 0 dpi round-trips.
    const scan::ScanSettings cases[] = {
        {},
        {QStringLiteral("ADF; Duplex=2 %"), scan::ColourMode::LineArt, 600, QStringLiteral("Legal")},
        {QStringLiteral("Flatbed"), scan::ColourMode::Grey, 0, QStringLiteral("max")},
    };
    for (const scan::ScanSettings& s : cases)
        EXPECT_EQ(scan::ScanSettings::fromText(s.toText()), s) << s.toText().toStdString();
    // Broken or unknown parts keep their defaults.
    const scan::ScanSettings broken = scan::ScanSettings::fromText(QStringLiteral("rezim=fialove;dpi=-5;format=B0;x"));
    EXPECT_EQ(broken, scan::ScanSettings());
}

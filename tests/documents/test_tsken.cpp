// The document window driven through its real widgets: opening from the main window, presence,
// view-only refusals, loading, viewing, deleting, and scanning from SANE's `test` device.
#include "app/filedialog.h"
#include "app/messagedialog.h"
#include "base/progdir.h"
#include "db/dataset.h"
#include "db/sqltext.h"
#include "documents/tsken.h"
#include "findchild.h"
#include "report/preview.h"
#include "scan/sanescanner.h"
#include "testdb.h"
#include "testenv.h"
#include "window/tform3.h"
#include "windowwatch.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

using Answer = app::MessageDialog::Answer;

using app::MessageDialog;
using Icon = app::MessageDialog::Icon;

namespace {

// Invoice with quotes and a backslash in the values that go into statements.
const QString kIco = QStringLiteral("25\"59'6\\41");
const QString kCisFak = QStringLiteral("FA\"26\\01");
// Row number of the first invoice row inserted in SetUp; start() positions the main window's list
// on it unless told otherwise.
constexpr int kPorCis = 2600001;
// Second invoice row, also inserted in SetUp, under ico '111'.
constexpr int kHalfPorCis = 2600002; // amount 0.5, which rounds to 0

// Dialog texts are compared exactly, except kScanError, which the scanner's reason may follow on
// later lines.
const QString kOverwrite = QStringLiteral("Pozor - bude přepsán původní dokument!");
const QString kNext = QStringLiteral("Vyberte čím pokračovat:");
const QString kScanError = QStringLiteral("Chyba skenování dokladu!");
const QString kRefusal = QStringLiteral("NELZE - pracujete v režimu JEN PROHLÍŽENÍ!");

QString saneDir()
{
    // The same directory is put into SANE_CONFIG_DIR in SetUpTestSuite, so files written here are
    // what the SANE library reads.
    return testenv::tmpDir() + QStringLiteral("/sane");
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    // An ASSERT inside a helper returns only from the helper; the failure is still recorded for
    // the running test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, so a comparison with the expected bytes
    // fails instead of stopping the run.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The test device's settings for the next SANE start-up; "" also drops the device.
void writeSaneConf(const QByteArray& testConf, const QByteArray& backends = "test\n")
{
    // mkpath comes first because the sane directory may not exist yet on the first call of the
    // process.
    QDir().mkpath(saneDir());
    // dll.conf names the backends SANE loads; the default enables only the test backend.
    writeFile(saneDir() + QStringLiteral("/dll.conf"), backends);
    writeFile(saneDir() + QStringLiteral("/test.conf"), testConf);
}

// One page of the test device: its settings and the resolution asked.
struct Page
{
    QByteArray conf;
    // Resolution handed to SaneScanner::setResolution for this page; kSlow raises it to 300.
    int dpi = 50;
};

// The real SANE scanner, started afresh for every page so that each page can come from other
// settings of the test device (SANE reads them at start-up only).
class PageByPageScanner final : public scan::Scanner
{
public:
    // Pages are consumed front to back, one per acquireToFile call.
    explicit PageByPageScanner(QList<Page> pages) : m_pages(std::move(pages)) {}

    bool acquireToFile(QWidget* owner, const QString& bitmapPath) override
    {
        // Once the list is used up, later attempts get a default Page with empty settings at 50
        // dpi instead of failing.
        const Page page = m_pages.isEmpty() ? Page() : m_pages.takeFirst();
        // The settings are written before the SaneScanner below is built, since SANE reads them
        // when it starts.
        writeSaneConf(page.conf);
        // The scanner keeps its own settings in a separate ini under the temp directory, not in
        // the program's settings file.
        scan::SaneScanner scanner(testenv::tmpDir() + QStringLiteral("/scanner.ini"));
        scanner.setResolution(page.dpi);
        const bool ok = scanner.acquireToFile(owner, bitmapPath);
        // Copied before the local scanner goes out of scope, so lastError() reports the most
        // recent attempt.
        m_error = scanner.lastError();
        // Counted whether the scan succeeded or not; tests compare it with the number of attempts
        // they expect, and a cancel watch uses it to act on the first attempt only.
        ++attempts;
        return ok;
    }
    void closeSource() override {}
    // Choosing a source always reports failure here.
    bool selectSource(QWidget*) override { return false; }
    QString lastError() const override { return m_error; }

    int attempts = 0;

private:
    QList<Page> m_pages;
    QString m_error;
};

// The three single-colour pictures are later told apart by mean gray, which must rise from black
// through grid to white.
const Page kBlack{"test-picture \"Solid black\"\n"};
const Page kGrid{"test-picture \"Grid\"\n"};
const Page kWhite{"test-picture \"Solid white\"\n"};
// Several seconds of reading: time to cancel it.
const Page kSlow{"mode Color\ntest-picture \"Color pattern\"\nread-limit true\nread-limit-size 1000\n"
                 "read-delay true\nread-delay-duration 20000\n",
                 300};

using testenv::WindowWatch;

// Closes each page preview once it is up; counts the maximised ones.
struct PreviewCloser
{
    // Number of previews that were maximised when they appeared, checked against the number of
    // scanned pages.
    int maximised = 0;
    WindowWatch watch{QStringLiteral("pagePreview"), [this](QWidget* w) {
                          if (w->windowState() & Qt::WindowMaximized)
                              ++maximised;
                          // The reject is queued with the dialog as the timer's context, so it
                          // runs once the dialog's own event loop is going and is dropped if the
                          // dialog is destroyed first.
                          QTimer::singleShot(0, w, [w] { static_cast<QDialog*>(w)->reject(); });
                      }};
};

QString run(const QString& program, const QStringList& args, int* code = nullptr)
{
    QString out;
    // The exit code goes back only when the caller asks for it; the output is returned either way.
    const int rc = testenv::run(program, args, &out);
    if (code)
        *code = rc;
    return out;
}

int pageCount(const QString& pdf)
{
    // pdfinfo prints a "Pages:" line followed by the count.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {pdf}));
    // -1 when nothing matches, for instance when pdfinfo cannot read the file, so an expected
    // count of 0 is never met by accident.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Page n rendered in gray at 20 dpi.
QImage renderPage(const QString& pdf, int page)
{
    // For page 2 of x.pdf the base is x.pdf.p2; with -singlefile and -gray, pdftoppm writes
    // x.pdf.p2.pgm without adding a page suffix.
    const QString base = pdf + QStringLiteral(".p%1").arg(page);
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-gray"), QStringLiteral("-f"),
         QString::number(page), QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), pdf, base});
    // If rendering failed, the image is null and meanGray gives 0.
    return QImage(base + QStringLiteral(".pgm"));
}

double meanGray(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    // The max keeps a null image from dividing by zero: 0 / 1 gives 0.
    return sum / std::max(1, image.width() * image.height());
}

QRect darkBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

struct Shown
{
    // A copy of what MessageDialog recorded for one dialog.
    QString text;
    QStringList buttons;
    Icon icon;
};

QList<Shown> shownDialogs()
{
    QList<Shown> out;
    // takeShown is also called in SetUp and start() to drop earlier records; the tests rely on
    // each call returning only the dialogs shown since the previous one.
    for (const auto& s : MessageDialog::takeShown())
        out << Shown{s.text, s.buttons, s.icon};
    return out;
}

QStringList shownTexts()
{
    QStringList out;
    for (const Shown& s : shownDialogs())
        out << s.text;
    return out;
}

struct TskenTest : ::testing::Test
{
    // Created once for the whole suite and cleared before each test.
    static testenv::TestDb* db;
    static void SetUpTestSuite()
    {
        // SANE takes the name of its configuration directory once per process.
        writeSaneConf(kBlack.conf);
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(saneDir()));
        // The database is opened only after SANE_CONFIG_DIR is set.
        db = new testenv::TestDb(QStringLiteral("tsken"));
    }
    static void TearDownTestSuite() { delete db; }

    void SetUp() override
    {
        // Every test starts from an empty database with exactly the two invoice rows below.
        db->clear();
        // The chained args fill the lowest free markers in turn: kPorCis goes to %1, the two
        // quoted values go to %2 and %3, and kHalfPorCis goes to %4. db::quote lets the quotes and
        // backslash of kIco and kCisFak reach the statement intact.
        db->exec(QStringLiteral("insert into ledrana (por_cis, druh, ico, nazev, cis_fak, castka) values "
                                "(%1, 'FP', %2, 'Alfa', %3, 1200), (%4, 'FP', '111', 'Beta', 'X', 0.5)")
                     .arg(kPorCis)
                     .arg(db::quote(kIco), db::quote(kCisFak))
                     .arg(kHalfPorCis));
        MessageDialog::setAutoAnswer(true, Answer::Second); // an unexpected dialog must not hang the run
        // Drops dialogs recorded by earlier tests.
        MessageDialog::takeShown();
        // Viewing a document calls this hook with the file path instead of opening it; the paths
        // collect in opened.
        Tsken::setOpenHook([this](const QString& path) { opened << path; });
        // No file name is preset for the file dialog.
        app::FileDialog::setNextFileName(std::nullopt);
    }
    void TearDown() override
    {
        MessageDialog::setAutoAnswer(false);
        Tsken::setOpenHook(nullptr);
        // sken is found as a child of the form, so the pointer is cleared before the form, and
        // with it the window, is destroyed.
        sken = nullptr;
        form.reset();
    }

    // The main window on the test database, its list on the invoice, and the document window.
    void start(const QString& extraIni = QString(), int porCis = kPorCis)
    {
        // Each test gets its own program directory, named after the running test and emptied
        // first.
        dir = testenv::tmpDir() + QLatin1Char('/') +
              QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        db->writeSettingsFile(dir, extraIni);
        base::setProgramDirForTests(dir);
        // The tests below append file names straight to dir, so they must use the exact form that
        // programDir() returns.
        dir = base::programDir();
        form = std::make_unique<Tform3>();
        form->show();
        // The main window's timer is stopped so it does not fire while the test runs.
        control<QTimer>("Timer1")->stop();
        // A failed ASSERT here returns only from start(); the test body still runs, with sken left
        // null.
        ASSERT_TRUE(form->listQuery().locate(QStringLiteral("por_cis"), porCis));
        sken = form->findChild<Tsken*>(QStringLiteral("Tsken"));
        ASSERT_NE(sken, nullptr);
        // Dialogs shown while the main window started are not part of any check.
        MessageDialog::takeShown();
    }
    void showWindow()
    {
        sken->show();
        // Lets the work triggered by showing the window finish before the test inspects it.
        QApplication::processEvents();
    }

    // A stored document written by something else than the window.
    void addDocument(int typ, const QByteArray& content, const QString& ico = kIco)
    {
        // Bound parameters carry the bytes unchanged; popis 'jinde' marks rows written outside the
        // window.
        db->admin().executeParams(
            QStringLiteral("insert into dokladya (ico, typ, popis, por_cis, obsah) values (?, ?, 'jinde', ?, ?)"),
            {ico, typ, kPorCis, content});
    }
    QList<QByteArray> documents(int typ)
    {
        db::Dataset q(db->admin());
        q.sql() << QStringLiteral("select obsah from dokladya where typ = %1 and ico = %2 and por_cis = %3")
                       .arg(typ)
                       .arg(db::quote(kIco))
                       .arg(kPorCis);
        q.open();
        QList<QByteArray> out;
        // One entry per stored row, so duplicate rows of a typ show up as a longer list.
        for (q.first(); !q.eof(); q.next())
            out << q.asBytes(QStringLiteral("obsah"));
        return out;
    }
    QString column(int typ, const char* name)
    {
        // Only typ and ico are filtered here, not por_cis.
        const QVariant v = db->scalar(QStringLiteral("select %1 from dokladya where typ = %2 and ico = %3")
                                          .arg(QLatin1String(name))
                                          .arg(typ)
                                          .arg(db::quote(kIco)));
        // A null column reads "NULL", so it can be told from an empty string: a scanned document
        // has objednavka "NULL", while a loaded one has an empty string.
        return v.isNull() ? QStringLiteral("NULL") : v.toString();
    }
    // Enabled view and delete buttons, as "V1 D1 ..." by row.
    QString enabledRows() const
    {
        QStringList out;
        // Rows 0 to 2 are reported as 1 to 3.
        for (int row = 0; row < 3; ++row) {
            if (sken->viewButtons[row]->isEnabled())
                out << QStringLiteral("V%1").arg(row + 1);
            if (sken->deleteButtons[row]->isEnabled())
                out << QStringLiteral("D%1").arg(row + 1);
        }
        return out.join(QLatin1Char(' '));
    }
    // "načíst ze souboru" from the popup menu of a scan button, opened with the right button.
    void loadFromMenu(int row, std::optional<QString> file)
    {
        // The next file dialog returns this name without asking.
        app::FileDialog::setNextFileName(std::move(file));
        // A right-button press and release on the scan button selects its row for the menu.
        QTest::mousePress(sken->scanButtons[row], Qt::RightButton);
        QTest::mouseRelease(sken->scanButtons[row], Qt::RightButton);
        // The menu is hidden and its action triggered directly, so no click on the popup is
        // needed.
        sken->PopupMenu1->hide();
        sken->nastzesouboru1->trigger();
        // Cleared so that a later file dialog does not reuse the name.
        app::FileDialog::setNextFileName(std::nullopt);
    }
    PageByPageScanner* useScanner(QList<Page> pages)
    {
        auto scanner = std::make_unique<PageByPageScanner>(std::move(pages));
        PageByPageScanner* raw = scanner.get();
        // The window takes ownership; the raw pointer stays valid while sken lives and is used to
        // read attempts.
        sken->setScanner(std::move(scanner));
        return raw;
    }
    // The stored document of typ written to a file for the PDF tools.
    QString storedPdf(int typ)
    {
        const QList<QByteArray> docs = documents(typ);
        // A non-fatal check: with no stored document, value(0) writes an empty file, and the PDF
        // checks that follow then fail.
        EXPECT_EQ(docs.size(), 1);
        const QString path = dir + QStringLiteral("stored%1.pdf").arg(typ);
        writeFile(path, docs.value(0));
        return path;
    }

    // A control of the window, by its design name.
    template <typename T = QPushButton>
    T* control(const char* name) const
    {
        // Looked up by object name among the main window's children.
        return testenv::child<T>(form.get(), QString::fromLatin1(name));
    }
    std::unique_ptr<Tform3> form;
    Tsken* sken = nullptr;
    QString dir;
    QStringList opened;
};
testenv::TestDb* TskenTest::db = nullptr;

} // namespace

TEST_F(TskenTest, OpeningButtonsTestTheListRowFirst)
{
    // Each case opens the window with one of the two buttons, on one invoice row, in or out of
    // edit mode.
    struct Case
    {
        const char* name;
        bool documentsButton; // "Doklady k FA", else "Ukaž doklad"
        int porCis;
        bool editing;
        // When set, the window must stay closed and this must be the one dialog shown.
        QString message; // empty: the window opens
    };
    const QString unsaved = QStringLiteral("POZOR - neuložené změny záznamu!");
    const QString zero = QStringLiteral("POZOR - nulová částka v záznamu!");
    const Case cases[] = {
        {"documents", true, kPorCis, false, {}},
        {"documents unsaved", true, kPorCis, true, unsaved},
        {"documents zero amount", true, kHalfPorCis, false, zero},
        {"show", false, kHalfPorCis, false, {}},
        {"show unsaved", false, kPorCis, true, unsaved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts a fresh main window, since the previous one is destroyed at the end of
        // the loop.
        start(QString(), c.porCis);
        // Puts the list record into edit state so the window sees unsaved changes.
        if (c.editing)
            form->listQuery().edit();
        bool opened = false;
        // Queued before the click; if the click opens the window, the timer runs inside the
        // window's own event loop, sees it visible and leaves it with the back button. If the
        // click is refused, the timer only finds the window hidden.
        QTimer::singleShot(0, sken, [&] {
            opened = sken->isVisible();
            if (opened)
                sken->suiButton21->click(); // zpět
        });
        (c.documentsButton ? control("ColorButton10") : control("ColorButton12"))->click();
        QApplication::processEvents();
        EXPECT_EQ(opened, c.message.isEmpty());
        EXPECT_FALSE(sken->isVisible());
        if (opened) {
            // The back button closes the window with result 1.
            EXPECT_EQ(sken->result(), 1);
        }
        const QList<Shown> shown = shownDialogs();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty());
        } else {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0].text, c.message);
            EXPECT_EQ(shown[0].buttons, QStringList{QStringLiteral("OK")});
        }
        // The edit is cancelled before the form is destroyed, then sken is cleared before the
        // form, as in TearDown.
        if (c.editing)
            form->listQuery().cancel();
        sken = nullptr;
        form.reset();
    }
}

TEST_F(TskenTest, PresenceFollowsTheTypesOfThisInvoice)
{
    start();
    showWindow();
    // With no stored documents, no view or delete button is enabled, while every scan button is.
    EXPECT_EQ(enabledRows(), QString());
    for (QPushButton* b : sken->scanButtons)
        EXPECT_TRUE(b->isEnabled());
    sken->hide();

    // Two rows of typ 1, one of typ 3, one of typ 4 beyond the window's three rows, and typ 2
    // under another ico.
    addDocument(1, "one");
    addDocument(1, "one again");
    addDocument(3, "three");
    addDocument(4, "four, not the window's");
    addDocument(2, "another company's", QStringLiteral("999"));
    // A middle click on the second scan button is enough to set the current type and caption, with
    // no scan taking place.
    QTest::mousePress(sken->scanButtons[1], Qt::MiddleButton);
    QTest::mouseRelease(sken->scanButtons[1], Qt::MiddleButton);
    EXPECT_EQ(sken->typ_dokl, 2);
    EXPECT_EQ(sken->popis_dokl, QStringLiteral("Příloha faktury"));

    showWindow();
    // The duplicate typ 1 rows count once; typ 4 and the other company's typ 2 enable nothing.
    EXPECT_EQ(enabledRows(), QStringLiteral("V1 D1 V3 D3"));
    // je_dokl is indexed by typ, from 1 to 4.
    EXPECT_TRUE(sken->je_dokl[1] && sken->je_dokl[3]);
    EXPECT_FALSE(sken->je_dokl[2] || sken->je_dokl[4]);
    // Showing again forgets the caption, not the type.
    EXPECT_EQ(sken->typ_dokl, 2);
    EXPECT_TRUE(sken->popis_dokl.isEmpty());
    EXPECT_TRUE(shownDialogs().isEmpty());
}

TEST_F(TskenTest, ViewOnlyRefusesChangesBeforeTouchingAnythingAndStillViews)
{
    // Jen_cteni=ano under [Nastaveni] puts the program into view-only mode.
    start(QStringLiteral("[Nastaveni]\nJen_cteni=ano\n"));
    addDocument(1, "%PDF-1.4 stored");
    // Working files of the program directory, each filled with its own name, so any overwrite
    // would show.
    const QStringList working{QStringLiteral("1.pdf"), QStringLiteral("_str.pdf"), QStringLiteral("_str.bmp"),
                              QStringLiteral("tt.bmp")};
    for (const QString& name : working)
        writeFile(dir + name, name.toUtf8());
    const QString chosen = dir + QStringLiteral("chosen.pdf");
    writeFile(chosen, "%PDF-1.4 chosen");
    showWindow();
    // A scanner that would really scan, so that a refusal cannot come from a missing device.
    useScanner({kBlack});

    const std::pair<const char*, std::function<void()>> actions[] = {
        {"scan", [&] { sken->scanButtons[0]->click(); }},
        {"scanner", [&] { sken->suiButton20->click(); }},
        {"load", [&] { loadFromMenu(0, chosen); }},
        {"delete", [&] { sken->deleteButtons[0]->click(); }},
    };
    // Each changing action must show exactly one refusal and nothing else, such as an overwrite or
    // delete question.
    for (const auto& [name, act] : actions) {
        SCOPED_TRACE(name);
        act();
        const QList<Shown> shown = shownDialogs();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].text, kRefusal);
        EXPECT_EQ(shown[0].buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(shown[0].icon, Icon::Stop);
    }
    // Neither the working files nor the stored document changed.
    for (const QString& name : working)
        EXPECT_EQ(readFile(dir + name), name.toUtf8()) << name.toStdString();
    EXPECT_EQ(documents(1), QList<QByteArray>{"%PDF-1.4 stored"});

    // Viewing is still allowed: the stored bytes are written to __pr.pdf and passed to the open
    // hook.
    sken->viewButtons[0]->click();
    EXPECT_EQ(opened, QStringList{dir + QStringLiteral("__pr.pdf")});
    EXPECT_EQ(readFile(dir + QStringLiteral("__pr.pdf")), QByteArray("%PDF-1.4 stored"));
    EXPECT_TRUE(shownDialogs().isEmpty());
}

TEST_F(TskenTest, LoadedFilesAreStoredAndViewedByteForByte)
{
    start();
    showWindow();
    // A real PDF with bytes a text conversion would spoil.
    const QString pdf = dir + QStringLiteral("faktura.pdf");
    // The non-ASCII bytes, the run of NUL bytes, CR LF, 0x1A, the backslash and the quotes would
    // all be altered by a text conversion or bad escaping.
    writeFile(pdf, QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") + QByteArray(5000, '\0') + "\r\n\x1A\\\"'%%EOF\n");
    // Row 1 of the window is typ 2.
    loadFromMenu(1, pdf);
    EXPECT_TRUE(shownDialogs().isEmpty());
    EXPECT_EQ(documents(2), QList<QByteArray>{readFile(pdf)});
    EXPECT_EQ(column(2, "popis"), QStringLiteral("Příloha faktury"));
    // Loading stores empty strings here, not NULL.
    EXPECT_EQ(column(2, "cislodokladu"), QString());
    EXPECT_EQ(column(2, "objednavka"), QString());
    EXPECT_EQ(column(2, "por_cis"), QString::number(kPorCis));
    // Loading leaves no working 2.pdf behind.
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("2.pdf")));
    EXPECT_EQ(enabledRows(), QStringLiteral("V2 D2"));

    sken->viewButtons[1]->click();
    EXPECT_EQ(opened, QStringList{dir + QStringLiteral("__pr.pdf")});
    EXPECT_EQ(readFile(dir + QStringLiteral("__pr.pdf")), readFile(pdf));

    // Over an existing document: "storno", then a cancelled file dialog change nothing.
    MessageDialog::queueAnswers({Answer::Second, Answer::First});
    loadFromMenu(1, pdf);
    loadFromMenu(1, QString());
    const QList<Shown> asked = shownDialogs();
    ASSERT_EQ(asked.size(), 2);
    for (const Shown& s : asked) {
        EXPECT_EQ(s.text, kOverwrite);
        EXPECT_EQ(s.buttons, (QStringList{QStringLiteral("pokračovat"), QStringLiteral("storno")}));
        EXPECT_EQ(s.icon, Icon::Help);
    }
    EXPECT_EQ(documents(2), QList<QByteArray>{readFile(pdf)});

    // A JPG keeps its bytes and opens as what it is.
    const QString jpg = dir + QStringLiteral("doklad.jpg");
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(jpg, "JPG"));
    // This time the overwrite is accepted and the JPG replaces the PDF.
    MessageDialog::queueAnswers({Answer::First});
    loadFromMenu(1, jpg);
    EXPECT_EQ(shownTexts(), QStringList{kOverwrite});
    EXPECT_EQ(documents(2), QList<QByteArray>{readFile(jpg)});
    sken->viewButtons[1]->click();
    // The second viewed file takes the .jpg extension from the stored bytes.
    EXPECT_EQ(opened.value(1), dir + QStringLiteral("__pr.jpg"));
    EXPECT_EQ(readFile(dir + QStringLiteral("__pr.jpg")), readFile(jpg));
    EXPECT_FALSE(QImage(dir + QStringLiteral("__pr.jpg")).isNull());
}

TEST_F(TskenTest, DeleteAsksFirst)
{
    start();
    addDocument(3, "three");
    addDocument(3, "three again");
    addDocument(1, "one");
    showWindow();
    // Storno first, which must keep both rows; then pokračovat, which must remove them.
    for (Answer answer : {Answer::Second, Answer::First}) {
        SCOPED_TRACE(int(answer));
        MessageDialog::queueAnswers({answer});
        sken->deleteButtons[2]->click();
        const QList<Shown> shown = shownDialogs();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].text, QStringLiteral("POZOR - dojde ke smazání dokumentu!"));
        EXPECT_EQ(shown[0].buttons, (QStringList{QStringLiteral("pokračovat"), QStringLiteral("storno")}));
        EXPECT_EQ(shown[0].icon, Icon::Help);
        // Both typ 3 rows go at once; the typ 1 row stays.
        EXPECT_EQ(documents(3).size(), answer == Answer::First ? 0 : 2);
        EXPECT_EQ(enabledRows(), answer == Answer::First ? QStringLiteral("V1 D1") : QStringLiteral("V1 D1 V3 D3"));
    }
    EXPECT_EQ(documents(1), QList<QByteArray>{"one"});
}

TEST_F(TskenTest, ScannedPagesBecomeOneA4DocumentInScanningOrder)
{
    start();
    addDocument(1, "earlier invoice");
    showWindow();
    // Every page preview is closed as soon as it appears, so scanning can go on.
    PreviewCloser previews;

    // One page over an earlier document.
    useScanner({kBlack});
    // Overwrite question answered pokračovat; the three-button question after the page answered
    // hotovo.
    MessageDialog::queueAnswers({Answer::First, Answer::Second}); // pokračovat, hotovo
    sken->scanButtons[0]->click();
    const QList<Shown> asked = shownDialogs();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].text, kOverwrite);
    EXPECT_EQ(asked[1].text, kNext);
    EXPECT_EQ(asked[1].buttons,
              (QStringList{QStringLiteral("další strana"), QStringLiteral("hotovo"), QStringLiteral("storno")}));
    EXPECT_EQ(asked[1].icon, Icon::Help);
    // One page gives one preview, and it was maximised.
    EXPECT_EQ(previews.maximised, 1);
    // A scanned invoice document takes its description and invoice number from the window, and
    // leaves objednavka NULL.
    EXPECT_EQ(column(1, "popis"), QStringLiteral("Faktura"));
    EXPECT_EQ(column(1, "cislodokladu"), kCisFak);
    EXPECT_EQ(column(1, "objednavka"), QStringLiteral("NULL"));
    const QString one = storedPdf(1);
    int check = -1;
    // qpdf --check exits with 0 only for a structurally sound file.
    run(QStringLiteral("qpdf"), {QStringLiteral("--check"), one}, &check);
    EXPECT_EQ(check, 0);
    EXPECT_EQ(pageCount(one), 1);
    EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {one}).contains(QStringLiteral("(A4)")));
    // The square page fills the sheet's width and sits in the middle of its height.
    const QImage sheet = renderPage(one, 1);
    const QRect ink = darkBox(sheet);
    // An A4 page at 20 dpi renders about 165 by 234 pixels; a square page as wide as the sheet
    // leaves about (234 − 165) / 2 = 34 white rows above and below.
    const int margin = (sheet.height() - sheet.width()) / 2;
    EXPECT_LE(ink.left(), 1);
    EXPECT_GE(ink.right(), sheet.width() - 2);
    EXPECT_NEAR(ink.top(), margin, 2);
    EXPECT_NEAR(sheet.height() - 1 - ink.bottom(), margin, 2);
    // The joined document and the last page stay in the program directory.
    EXPECT_EQ(readFile(dir + QStringLiteral("1.pdf")), documents(1).value(0));
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("_str.bmp")));
    EXPECT_EQ(enabledRows(), QStringLiteral("V1 D1"));

    // Three pages: black, grid, white come back in that order.
    useScanner({kBlack, kGrid, kWhite});
    MessageDialog::queueAnswers({Answer::First, Answer::First, Answer::Second}); // další strana, další strana, hotovo
    sken->scanButtons[1]->click();
    // The question follows every page, including the last.
    EXPECT_EQ(shownTexts(), (QStringList{kNext, kNext, kNext}));
    const QString three = storedPdf(2);
    run(QStringLiteral("qpdf"), {QStringLiteral("--check"), three}, &check);
    EXPECT_EQ(check, 0);
    ASSERT_EQ(pageCount(three), 3);
    const double black = meanGray(renderPage(three, 1));
    const double grid = meanGray(renderPage(three, 2));
    const double white = meanGray(renderPage(three, 3));
    // Pages come back in scanning order: black renders darker than the grid, and the grid darker
    // than white.
    EXPECT_LT(black, grid);
    EXPECT_LT(grid, white);
    EXPECT_GT(white, 250);
    EXPECT_EQ(column(2, "popis"), QStringLiteral("Příloha faktury"));
}

TEST_F(TskenTest, NoPageAsksToRepeatAndStornoStoresNothing)
{
    start();
    addDocument(3, "earlier cover sheet");
    showWindow();
    PreviewCloser previews;
    struct Case
    {
        const char* name;
        QList<Answer> answers;
        QStringList asked;
        int attempts;
        // Stored cover sheet pages; 0 means the earlier one must stay.
        int pages; // of the stored cover sheet; 0 = the earlier one stays
    };
    // opakovat: the first attempt is cancelled, the error answered with a repeat, then a black
    // page and hotovo. storno: the error answered storno after one attempt. storno after two
    // pages: a repeat, black, další strana, white, then storno at the third button.
    const Case cases[] = {
        {"opakovat", {Answer::First, Answer::First, Answer::Second}, {kOverwrite, kScanError, kNext}, 2, 1},
        {"storno", {Answer::First, Answer::Second}, {kOverwrite, kScanError}, 1, 0},
        {"storno after two pages",
         {Answer::First, Answer::First, Answer::First, Answer::Third},
         {kOverwrite, kScanError, kNext, kNext},
         3,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a single earlier typ 3 document.
        db->exec(QStringLiteral("delete from dokladya"));
        addDocument(3, "earlier cover sheet");
        // Called so the window takes in the re-added document, which is why the overwrite question
        // comes first in every case.
        sken->Zjisti_dokl();
        // The first attempt is cancelled in the scanner's own dialog.
        PageByPageScanner* scanner = useScanner({kSlow, kBlack, kWhite});
        WindowWatch cancel(QStringLiteral("scanProgressDialog"), [scanner](QWidget* dialog) {
            // Only the first attempt is cancelled, 100 ms after its progress dialog appears.
            if (scanner->attempts == 0)
                QTimer::singleShot(100, dialog, [dialog] {
                    dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
                });
        });
        MessageDialog::queueAnswers(c.answers);
        sken->scanButtons[2]->click();
        // The question's first line; the scanner's reason follows it (its own test below).
        QStringList asked;
        for (const QString& text : shownTexts())
            asked << text.section(QLatin1Char('\n'), 0, 0);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(scanner->attempts, c.attempts);
        if (c.pages == 0) {
            EXPECT_EQ(documents(3), QList<QByteArray>{"earlier cover sheet"});
        } else {
            EXPECT_EQ(pageCount(storedPdf(3)), c.pages);
        }
        // After a storno, the pages scanned so far stay in the working 3.pdf.
        if (c.attempts == 3) { // the pages scanned so far stay on disk
            EXPECT_EQ(pageCount(dir + QStringLiteral("3.pdf")), 2);
        }
    }
}

// A page that does not come because the feeder is empty: the question names the scanner's
// own reason under the program's words; "storno" stores nothing.
TEST_F(TskenTest, MissingPageQuestionNamesTheScannersReason)
{
    start();
    showWindow();
    PreviewCloser previews;
    // The test device reports an empty feeder when asked for a page.
    useScanner({Page{"read-status-code \"SANE_STATUS_NO_DOCS\"\n"}});
    MessageDialog::queueAnswers({Answer::Second});
    sken->scanButtons[0]->click();
    const QStringList shown = shownTexts();
    ASSERT_EQ(shown.size(), 1);
    // The program's words come first, followed by a blank line and then the scanner's reason.
    EXPECT_TRUE(shown[0].startsWith(kScanError + QStringLiteral("\n\n"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("V podavači dokumentů není papír"))) << shown[0].toStdString();
    EXPECT_TRUE(documents(1).isEmpty());
    // With no page there is nothing to preview.
    EXPECT_EQ(previews.watch.shown, 0);
}

// The scanned page is shown in the report preview: at 100 %, one page, with print and
// save as PDF at hand, maximised.
TEST_F(TskenTest, PagePreviewIsTheReportPreview)
{
    start();
    showWindow();
    bool seen = false;
    WindowWatch watch(QStringLiteral("pagePreview"), [&](QWidget* w) {
        auto* preview = qobject_cast<report::PreviewDialog*>(w);
        // An ASSERT in the watch's lambda returns only from the lambda; seen then stays false and
        // fails the test below.
        ASSERT_NE(preview, nullptr);
        seen = true;
        EXPECT_TRUE(preview->isModal());
        EXPECT_TRUE(preview->windowState() & Qt::WindowMaximized);
        EXPECT_DOUBLE_EQ(preview->zoom(), 1.0);
        EXPECT_EQ(preview->currentPage(), 0);
        QStringList actions;
        for (const QAction* a : preview->findChildren<QAction*>())
            actions << a->text();
        EXPECT_TRUE(actions.contains(QStringLiteral("Tisk…"))) << actions.join('|').toStdString();
        EXPECT_TRUE(actions.contains(QStringLiteral("Uložit PDF…"))) << actions.join('|').toStdString();
        // Closed the same way PreviewCloser does, so the scan can finish.
        QTimer::singleShot(0, w, [w] { static_cast<QDialog*>(w)->reject(); });
    });
    useScanner({kBlack});
    MessageDialog::queueAnswers({Answer::Second}); // hotovo
    sken->scanButtons[0]->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(pageCount(storedPdf(1)), 1);
}

// The scanner's choices go to section "Skener" of the program's settings file and are read
// back by the next document window's scanner.
TEST_F(TskenTest, ScannerSettingsLiveInTheProgramSettingsFile)
{
    start();
    // The window's default scanner is a SaneScanner.
    auto* sane = dynamic_cast<scan::SaneScanner*>(&sken->scanner());
    ASSERT_NE(sane, nullptr);
    scan::ScanSettings chosen;
    chosen.source = QStringLiteral("Automatic Document Feeder");
    chosen.mode = scan::ColourMode::Grey;
    chosen.dpi = 150;
    chosen.pageSize = QStringLiteral("A5");
    sane->setDefaultSource(QStringLiteral("test:0"));
    // Setting the source and its settings writes them into the program's ledrana.ini.
    sane->setSettings(QStringLiteral("test:0"), chosen);
    const QString ini = QString::fromUtf8(readFile(dir + QStringLiteral("ledrana.ini")));
    EXPECT_TRUE(ini.contains(QStringLiteral("[Skener]"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("test:0"))) << ini.toStdString();

    // A second window, built with only a connection and plain functions, must find the same
    // choices through its own scanner.
    Tsken other(documents::Context{form->connection(), [] { return documents::Invoice{}; }, [] { return false; }},
                nullptr);
    auto* again = dynamic_cast<scan::SaneScanner*>(&other.scanner());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->defaultSource(), QStringLiteral("test:0"));
    EXPECT_EQ(again->settings(QStringLiteral("test:0")), chosen);
}

TEST_F(TskenTest, FailedJoinIsToldAndKeepsThePagesSoFar)
{
    start();
    showWindow();
    // The second page's file is spoilt while its preview is up, so that joining it fails.
    int previews = 0;
    // The second page's _str.pdf is overwritten while its preview is up, so joining that page
    // fails.
    WindowWatch spoil(QStringLiteral("pagePreview"), [&](QWidget* w) {
        if (++previews == 2)
            writeFile(dir + QStringLiteral("_str.pdf"), "not a PDF");
        QTimer::singleShot(0, w, [w] { static_cast<QDialog*>(w)->reject(); });
    });
    useScanner({kBlack, kWhite});
    // další strana after page one; pokračovat on the join failure notice; hotovo after page two.
    MessageDialog::queueAnswers({Answer::First, Answer::First, Answer::Second}); // další strana, pokračovat, hotovo
    sken->scanButtons[0]->click();
    const QList<Shown> shown = shownDialogs();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].text, kNext);
    EXPECT_TRUE(shown[1].text.startsWith(QStringLiteral("POZOR - stranu se nepodařilo připojit k dokladu")))
        << shown[1].text.toStdString();
    // The failure notice offers a single button and a stop icon.
    EXPECT_EQ(shown[1].buttons, QStringList{QStringLiteral("pokračovat")});
    EXPECT_EQ(shown[1].icon, Icon::Stop);
    EXPECT_EQ(shown[2].text, kNext);
    // The first page was stored.
    const QString stored = storedPdf(1);
    EXPECT_EQ(pageCount(stored), 1);
    // The stored page is the black one.
    EXPECT_LT(meanGray(renderPage(stored, 1)), 128);
}

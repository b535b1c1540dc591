#include "documents/scanpages.h"

#include "app/messagedialog.h"
#include "app/settingsstore.h"
#include "base/progdir.h"
#include "documents/pagepreview.h"
#include "pdf/imagepdf.h"
#include "pdf/join.h"
#include "scan/sanescanner.h"

#include <QApplication>
#include <QFile>

namespace documents {

namespace {

// The scanner's settings in section "Skener" of the program's settings file.
class ProgramScanSettings final : public scan::SettingsStore
{
public:
    QString read(const QString& key) const override { return store().readString(key); }
    void write(const QString& key, const QString& value) override { store().writeString(key, value); }

private:
    static app::SettingsStore store()
    {
        app::SettingsStore s;
        s.setSection(QStringLiteral("Skener"));
        return s;
    }
};

// The question dialog: help icon.
app::MessageDialog::Answer ask(QWidget* window, const QString& text, const QStringList& buttons)
{
    return app::MessageDialog::question(window, text, buttons, app::MessageDialog::Icon::Help);
}

// Acquires one page into bitmapFile and lays it on an A4 page in pageFile. A page that does not
// come (no scanner, a failed or cancelled acquisition) or cannot be read asks whether to try
// again. False when the user gives up.
bool acquirePage(QWidget* window, scan::Scanner& scanner, const QString& bitmapFile, const QString& pageFile,
                 QImage* page, QWidget** acquiring)
{
    for (;;) {
        // Every attempt starts clean, so a failed one never passes off an older page as new.
        QFile::remove(bitmapFile);
        QApplication::processEvents();
        if (acquiring)
            *acquiring = window;
        scanner.acquireToFile(window, bitmapFile);
        QApplication::processEvents();
        scanner.closeSource();
        if (acquiring)
            *acquiring = nullptr;
        QApplication::processEvents();

        if (QFile::exists(bitmapFile)) {
            *page = QImage(bitmapFile);
            if (!page->isNull() && pdf::imageToA4Pdf(*page, pageFile))
                return true;
        }
        // The scanner's own reason (no paper, cover open, device busy) follows the question.
        if (ask(window, scan::scanErrorText(scanner.lastError()),
                {QStringLiteral("opakovat"), QStringLiteral("storno")}) != app::MessageDialog::Answer::First)
            return false;
    }
}

// The page in pageFile goes behind the pages joined so far. The join writes beside the
// document and renames, so a failed join leaves the pages so far as they were.
bool joinPage(QWidget* window, const QString& documentFile, const QString& pageFile)
{
    QString error;
    if (pdf::appendPages(documentFile, pageFile, &error))
        return true;
    app::MessageDialog::question(
        window,
        QStringLiteral("POZOR - stranu se nepodařilo připojit k dokladu, dosavadní strany zůstávají.\n") + error,
        {QStringLiteral("pokračovat")}, app::MessageDialog::Icon::Stop);
    return false;
}

} // namespace

std::unique_ptr<scan::Scanner> programScanner()
{
    auto sane = std::make_unique<scan::SaneScanner>();
    sane->setSettingsStore(std::make_unique<ProgramScanSettings>());
    return sane;
}

bool scanPages(QWidget* window, scan::Scanner& scanner, const QString& documentFile,
               const std::function<void(const QImage&)>& pageJoined, QWidget** acquiring)
{
    const QString dir = base::programDir();
    const QString bitmapFile = dir + QStringLiteral("_str.bmp");
    const QString pageFile = dir + QStringLiteral("_str.pdf");
    for (const QString& name : {QStringLiteral("tt.bmp"), QStringLiteral("tt.jpg"), QStringLiteral("_str.pdf")})
        QFile::remove(dir + name);
    QFile::remove(documentFile);

    for (;;) {
        QImage page;
        if (!acquirePage(window, scanner, bitmapFile, pageFile, &page, acquiring))
            return false;
        showPagePreview(page, window);
        // A page that could not be joined is not part of the document.
        if (joinPage(window, documentFile, pageFile) && pageJoined)
            pageJoined(page);
        QApplication::processEvents();
        const app::MessageDialog::Answer next =
            ask(window, QStringLiteral("Vyberte čím pokračovat:"),
                {QStringLiteral("další strana"), QStringLiteral("hotovo"), QStringLiteral("storno")});
        if (next == app::MessageDialog::Answer::Third)
            return false;
        if (next == app::MessageDialog::Answer::Second)
            break;
    }

    if (!QFile::exists(documentFile)) {
        app::MessageDialog::question(window, QStringLiteral("POZOR - chyba při zápisu PDF. Doklad neuložen."),
                                     {QStringLiteral("pokračovat")}, app::MessageDialog::Icon::Stop);
        return false;
    }
    return true;
}

} // namespace documents

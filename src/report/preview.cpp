/*
 * Implements the report preview window, printing and the note on left-out objects. PreviewDialog
 * puts a toolbar, a 1-based page spin box and a zoom list above a scroll area holding a PageView,
 * which paints one page into a cached image. The dialog can open while later pages are still being
 * laid out: a zero-interval timer calls prepareMore between window events, and anything that needs
 * every page (last page, print, export) calls prepareAll first. An exception during layout is kept
 * in m_error and closes the dialog, and showPreview rethrows it once exec returns. printReport
 * walks the chosen page range and sets the printer's layout for each page.
 */
#include "report/preview.h"

#include "report/report.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace report {

// Shows one page, painted into a cached image at the current zoom.
class PageView : public QWidget
{
public:
    explicit PageView(Report& report, QWidget* parent) : QWidget(parent), m_report(report)
    {
        // The grey window colour fills the kMargin border around the page.
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        setPalette(pal);
    }

    // Drops the cached image so the next paint draws the page again, and sizes the widget to the
    // page at 96 dpi times zoom plus kMargin on every side; e.g. a page 210 mm wide at zoom 1
    // gives 210 / 25.4 * 96 ≈ 794 px, plus 24 px of margin.
    void show(int page, double zoom)
    {
        m_page = page;
        m_zoom = zoom;
        m_cache = QImage();
        const QSizeF mm = m_report.pageSizeMm(page);
        const QSize size = (mm / 25.4 * 96.0 * zoom).toSize();
        setFixedSize(size + QSize(2 * kMargin, 2 * kMargin));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const double dpr = devicePixelRatioF();
        const QSize pageSize = size() - QSize(2 * kMargin, 2 * kMargin);
        // The page is painted into the cache only once per show(), at the device pixel ratio so it
        // stays sharp on dense screens; later paint events only copy it.
        if (m_cache.isNull()) {
            m_cache = QImage(pageSize * dpr, QImage::Format_RGB32);
            m_cache.setDevicePixelRatio(dpr);
            m_cache.fill(Qt::white);
            QPainter ip(&m_cache);
            // The report paints in 96 dpi units, and this scale maps them to the zoomed widget
            // pixels.
            ip.scale(m_zoom, m_zoom);
            m_report.paintPage(m_page, ip);
        }
        // A shadow shifted by 3 px, drawn first so the page image covers all of it but a right and
        // a bottom strip.
        p.fillRect(QRect(QPoint(kMargin + 3, kMargin + 3), pageSize), QColor(0x50, 0x50, 0x50));
        p.drawImage(QPoint(kMargin, kMargin), m_cache);
    }

private:
    static constexpr int kMargin = 12;
    Report& m_report;
    int m_page = 0;
    double m_zoom = 1;
    QImage m_cache;
};

namespace {

struct ZoomChoice
{
    const char* label;
    // zoomChosen reads 0 as fit to width and -1 as fit the whole page.
    double zoom; // 0 page width, -1 whole page
};
constexpr ZoomChoice kZooms[] = {{"50 %", 0.5},  {"75 %", 0.75},       {"100 %", 1.0},      {"150 %", 1.5},
                                 {"200 %", 2.0}, {"Šířka stránky", 0}, {"Celá stránka", -1}};

} // namespace

PreviewDialog::PreviewDialog(Report& report, QWidget* parent) : QDialog(parent), m_report(report)
{
    setWindowTitle(QStringLiteral("Náhled"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    setModal(true);

    auto* bar = new QToolBar(this);
    bar->addAction(QStringLiteral("Tisk…"), this, &PreviewDialog::printReport);
    bar->addAction(QStringLiteral("Uložit PDF…"), this, &PreviewDialog::exportPdf);
    bar->addSeparator();
    bar->addAction(QStringLiteral("|<"), this, [this] { setCurrentPage(0); })
        ->setToolTip(QStringLiteral("První strana"));
    bar->addAction(QStringLiteral("<"), this, [this] { setCurrentPage(m_page - 1); })
        ->setToolTip(QStringLiteral("Předchozí strana"));
    m_pageBox = new QSpinBox(bar);
    // Only the pages known so far; updateControls widens the range as more are laid out.
    m_pageBox->setRange(1, std::max(1, m_report.pageCount()));
    bar->addWidget(m_pageBox);
    m_pageCountLabel = new QLabel(bar);
    bar->addWidget(m_pageCountLabel);
    bar->addAction(QStringLiteral(">"), this, [this] { setCurrentPage(m_page + 1); })
        ->setToolTip(QStringLiteral("Další strana"));
    bar->addAction(QStringLiteral(">|"), this,
                   [this] {
                       // Without laying out the rest first, pageCount would still be the partial
                       // count and this would not reach the real last page.
                       prepareAll();
                       setCurrentPage(m_report.pageCount() - 1);
                   })
        ->setToolTip(QStringLiteral("Poslední strana"));
    bar->addSeparator();
    m_zoomBox = new QComboBox(bar);
    for (const auto& z : kZooms)
        m_zoomBox->addItem(QString::fromUtf8(z.label));
    // Index 2 is 100 %, matching the starting m_zoom of 1.
    m_zoomBox->setCurrentIndex(2);
    bar->addWidget(m_zoomBox);
    bar->addSeparator();
    bar->addAction(QStringLiteral("Zavřít"), this, &QDialog::reject);

    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new PageView(m_report, m_scroll);
    m_scroll->setWidget(m_view);

    m_unsupported = new QLabel(unsupportedNote(m_report), this);
    m_unsupported->setWordWrap(true);
    m_unsupported->setContentsMargins(6, 4, 6, 4);
    // The note shows only when unsupportedNote returns text.
    m_unsupported->setVisible(!m_unsupported->text().isEmpty());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_unsupported);
    layout->addWidget(m_scroll);

    // The spin box counts from 1, the dialog's pages from 0.
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int v) { setCurrentPage(v - 1); });
    // activated also fires when the same item is picked again, so a fit zoom can be computed anew,
    // e.g. after the window was resized.
    connect(m_zoomBox, &QComboBox::activated, this, &PreviewDialog::zoomChosen);

    // Fill the screen also where no window manager maximises windows.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
    setCurrentPage(0);

    // Later pages in short steps between the window's events.
    m_more = new QTimer(this);
    // A zero interval fires whenever the event queue is empty, so layout runs between user events.
    m_more->setInterval(0);
    connect(m_more, &QTimer::timeout, this, &PreviewDialog::prepareMore);
    if (m_report.isPreparing())
        m_more->start();
}

void PreviewDialog::prepareMore()
{
    constexpr int kStepMs = 30;
    try {
        // Each tick lays out for about kStepMs ms; the timer stops once continuePreparing returns
        // false. An exception is kept for showPreview and closes the dialog.
        if (!m_report.continuePreparing(kStepMs))
            m_more->stop();
    } catch (...) {
        m_more->stop();
        m_error = std::current_exception();
        reject();
        return;
    }
    // The page total and the spin box range grow after each step.
    updateControls();
}

// Whatever needs every page (the last page, printing, export) waits for the rest here.
void PreviewDialog::prepareAll()
{
    // Returns at once when nothing is left, so every caller may call it freely.
    if (!m_report.isPreparing())
        return;
    // A wait cursor while ensurePrepared blocks; it is restored on both paths, since an override
    // cursor stays until restored.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        m_report.ensurePrepared();
    } catch (...) {
        QGuiApplication::restoreOverrideCursor();
        m_more->stop();
        m_error = std::current_exception();
        reject();
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    m_more->stop();
    updateControls();
}

void PreviewDialog::setCurrentPage(int page)
{
    const int count = std::max(1, m_report.pageCount());
    // The count is at least 1, so an empty report still shows page 0; with 5 pages, 7 becomes 4
    // and -1 becomes 0.
    page = std::clamp(page, 0, count - 1);
    m_page = page;
    m_view->show(m_page, m_zoom);
    m_scroll->verticalScrollBar()->setValue(0);
    updateControls();
}

void PreviewDialog::setZoom(double zoom)
{
    // The clamp keeps a fit computed from a tiny viewport from reaching zero or below.
    m_zoom = std::clamp(zoom, 0.1, 8.0);
    m_view->show(m_page, m_zoom);
    updateControls();
}

void PreviewDialog::zoomChosen(int index)
{
    if (index < 0 || index >= static_cast<int>(std::size(kZooms)))
        return;
    const double z = kZooms[index].zoom;
    const QSizeF pagePx = m_report.pageSizeMm(m_page) / 25.4 * 96.0;
    const QSize avail = m_scroll->viewport()->size() - QSize(30, 30);
    // Fit to width: a page of 794 px in a 1000 px viewport leaves 970 px, giving zoom ≈ 1.22; the
    // whole page takes the smaller of the width and height ratios.
    if (z > 0)
        setZoom(z);
    else if (z == 0)
        setZoom(avail.width() / pagePx.width());
    else
        setZoom(std::min(avail.width() / pagePx.width(), avail.height() / pagePx.height()));
}

void PreviewDialog::updateControls()
{
    // Without the blocker, setValue would emit valueChanged and call setCurrentPage again.
    const QSignalBlocker block(m_pageBox);
    m_pageBox->setRange(1, std::max(1, m_report.pageCount()));
    m_pageBox->setValue(m_page + 1);
    // While layout goes on the total reads "…", since pageCount is still growing.
    m_pageCountLabel->setText(m_report.isPreparing() ? QStringLiteral(" z … ")
                                                     : QStringLiteral(" z %1 ").arg(std::max(1, m_report.pageCount())));
}

void PreviewDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
        setCurrentPage(m_page + 1);
        return;
    case Qt::Key_PageUp:
        setCurrentPage(m_page - 1);
        return;
    case Qt::Key_Home:
        setCurrentPage(0);
        return;
    case Qt::Key_End:
        // The rest is laid out first so End reaches the real last page; other keys go to QDialog,
        // which closes on Escape.
        prepareAll();
        setCurrentPage(m_report.pageCount() - 1);
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void PreviewDialog::printReport()
{
    prepareAll();
    // A failed prepareAll has already rejected the dialog; m_error stops printing then.
    if (m_error)
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, std::max(1, m_report.pageCount()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // to = 0 means to the end for report::printReport; CurrentPage prints only the shown page,
    // turned 1-based.
    int from = 1, to = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = m_page + 1;
    }
    try {
        // A ReportError is shown in a message box; other exceptions pass on.
        report::printReport(m_report, printer, from, to);
    } catch (const ReportError& e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
}

void PreviewDialog::exportPdf()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Uložit jako PDF"), QString(),
                                                      QStringLiteral("Dokument PDF (*.pdf)"));
    // The path is asked for before layout, so cancelling costs no layout.
    if (path.isEmpty())
        return;
    prepareAll();
    if (m_error)
        return;
    try {
        // ".pdf" is added when the name lacks it in any letter case.
        m_report.exportPdf(path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? path : path + ".pdf");
    } catch (const ReportError& e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
}

void printReport(Report& report, QPrinter& printer, int fromPage, int toPage)
{
    report.ensurePrepared();
    // toPage 0 or less means the last page, larger values stop at pageCount, and fromPage below 1
    // becomes 1; from 0 to 99 on a 5-page report prints 1 to 5.
    const int last = toPage <= 0 ? report.pageCount() : std::min(toPage, report.pageCount());
    const int first = std::max(1, fromPage);
    // Full page puts the painter's origin at the paper's corner instead of the printable area's.
    printer.setFullPage(true);
    // Each page's layout is set before that page starts: the first before begin(), the others
    // before newPage().
    printer.setPageLayout(report.pageLayout(first - 1));
    QPainter painter;
    if (!painter.begin(&printer))
        throw ReportError(QStringLiteral("Tisk nelze zahájit."));
    for (int i = first; i <= last; ++i) {
        if (i > first) {
            printer.setPageLayout(report.pageLayout(i - 1));
            printer.newPage();
        }
        // Report units are 96 dpi pixels; at 600 dpi the factor is 6.25.
        const double sx = printer.logicalDpiX() / 96.0, sy = printer.logicalDpiY() / 96.0;
        // Save and restore keep the scale from building up over the pages.
        painter.save();
        painter.scale(sx, sy);
        report.paintPage(i - 1, painter);
        painter.restore();
    }
    painter.end();
}

void showPreview(Report& report, QWidget* parent, const QString& title)
{
    // At least the first page is laid out before the dialog opens; exec blocks until it is closed,
    // and an error from later layout is then rethrown to the caller.
    if (!report.isPrepared())
        report.prepareFirstPage();
    PreviewDialog dialog(report, parent);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    dialog.exec();
    if (dialog.error())
        std::rethrow_exception(dialog.error());
}

QString unsupportedNote(const Report& report)
{
    const QStringList items = report.unsupported();
    // An empty list gives an empty string, which keeps the label hidden.
    if (items.isEmpty())
        return QString();
    return QStringLiteral("Šablona obsahuje prvky, které se netisknou: ") + items.join(QStringLiteral(", "));
}

} // namespace report

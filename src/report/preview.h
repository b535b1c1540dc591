#pragma once

#include <QDialog>
#include <QImage>

#include <exception>

class QComboBox;
class QLabel;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QTimer;

namespace report {

class Report;
class PageView;

// Prints pages fromPage..toPage (1-based, 0 = to the end) on a set-up printer, preparing the
// report first when needed; throws ReportError.
void printReport(Report& report, QPrinter& printer, int fromPage = 1, int toPage = 0);

// The modal, maximised preview; prepares first when needed (throws ReportError) and returns
// when it is closed. It opens on the first page while later pages are still being laid out.
void showPreview(Report& report, QWidget* parent = nullptr, const QString& title = QString());

// Text of the note that names what the prepared report leaves out; empty when nothing.
QString unsupportedNote(const Report& report);

// The modal preview of a prepared report: page navigation, zoom, print and PDF export.
// Pages are painted only when shown. Pages still to come are laid out while the window is
// idle, the page total reading "…" until they are all there.
class PreviewDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PreviewDialog(Report& report, QWidget* parent = nullptr);

    int currentPage() const { return m_page; } // 0-based
    // The error that ended the layout of later pages (the window closes on it), or null.
    std::exception_ptr error() const { return m_error; }
    // The note naming objects the report leaves out (hidden when there are none).
    QLabel* unsupportedLabel() const { return m_unsupported; }
    void setCurrentPage(int page);
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);

    // Exported for the toolbar; also usable directly.
    void printReport();
    void exportPdf();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void zoomChosen(int index);
    void updateControls();
    void prepareMore();
    void prepareAll();

    Report& m_report;
    PageView* m_view = nullptr;
    QScrollArea* m_scroll = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QLabel* m_pageCountLabel = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QLabel* m_unsupported = nullptr;
    int m_page = 0;
    double m_zoom = 1.0;
    QTimer* m_more = nullptr;
    std::exception_ptr m_error;
};

} // namespace report

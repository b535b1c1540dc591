#include "documents/tsken.h"

#include "app/filedialog.h"
#include "app/guard.h"
#include "app/messagedialog.h"
#include "base/progdir.h"
#include "documents/crosscheck.h"
#include "documents/scanpages.h"
#include "scan/scanner.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>

namespace {

std::function<void(const QString&)> g_openHook;

const char* const kTag = "tag";

int tagOf(const QPushButton* button)
{
    return button ? button->property(kTag).toInt() : 0;
}

QString captionOf(const QPushButton* button)
{
    return button->text().remove(QLatin1Char('&'));
}

// The shell's "open": the system's program for the file's type shows it.
void shellOpen(const QString& path)
{
    if (g_openHook)
        g_openHook(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption, int left, int top, int width,
                        int tag)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(left, top, width, 25);
    b->setAutoDefault(false);
    b->setProperty(kTag, tag);
    return b;
}

} // namespace

Tsken::Tsken(documents::Context context, QWidget* parent)
    : QDialog(parent), presenceQuery(context.connection), workQuery(context.connection.documents()),
      m_context(std::move(context))
{
    setObjectName(QStringLiteral("Tsken"));
    setWindowTitle(QStringLiteral("Ledrana - scanner"));
    setModal(true);
    buildWindow();
}

Tsken::~Tsken() = default;

void Tsken::buildWindow()
{
    setFixedSize(328, 202);

    suiPanel1 = new QFrame(this);
    suiPanel1->setObjectName(QStringLiteral("suiPanel1"));
    suiPanel1->setFrameShape(QFrame::StyledPanel);
    suiPanel1->setGeometry(6, 6, 316, 150);
    panelTitle = new QLabel(QStringLiteral("Skenované doklady"), suiPanel1);
    panelTitle->setObjectName(QStringLiteral("panelTitle"));
    panelTitle->setGeometry(1, 1, 314, 20);
    panelTitle->setAlignment(Qt::AlignCenter);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    nastzesouboru1 = PopupMenu1->addAction(QStringLiteral("načíst ze souboru"));
    nastzesouboru1->setObjectName(QStringLiteral("nastzesouboru1"));
    connect(nastzesouboru1, &QAction::triggered, this, [this] { app::guard(this, [&] { nastzesouboru1Click(); }); });

    static const char* const scanNames[] = {"suiButton1", "suiButton7", "suiButton9"};
    static const char* const viewNames[] = {"suiButton3", "suiButton8", "suiButton10"};
    static const char* const deleteNames[] = {"suiButton12", "suiButton13", "suiButton14"};
    const QString captions[] = {QStringLiteral("Faktura"), QStringLiteral("Příloha faktury"),
                                QStringLiteral("Průvodka")};
    for (int row = 0; row < 3; ++row) {
        const int top = 32 + row * 38;
        const int tag = row + 1;
        QPushButton* scanButton =
            makeButton(suiPanel1, QString::fromLatin1(scanNames[row]), captions[row], 12, top, 120, tag);
        QPushButton* view =
            makeButton(suiPanel1, QString::fromLatin1(viewNames[row]), QStringLiteral("Zobrazit"), 146, top, 75, tag);
        QPushButton* del =
            makeButton(suiPanel1, QString::fromLatin1(deleteNames[row]), QStringLiteral("Smazat"), 229, top, 75, tag);
        view->setEnabled(false);
        del->setEnabled(false);
        scanButtons[row] = scanButton;
        viewButtons[row] = view;
        deleteButtons[row] = del;

        scanButton->installEventFilter(this);
        scanButton->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(scanButton, &QWidget::customContextMenuRequested, this,
                [this, scanButton](const QPoint& at) { openPopup(scanButton, at); });
        connect(scanButton, &QPushButton::clicked, this,
                [this, scanButton] { app::guard(this, [&] { suiButton1Click(scanButton); }); });
        connect(view, &QPushButton::clicked, this, [this, view] { app::guard(this, [&] { suiButton3Click(view); }); });
        connect(del, &QPushButton::clicked, this, [this, del] { app::guard(this, [&] { suiButton12Click(del); }); });
    }

    suiButton20 = makeButton(this, QStringLiteral("suiButton20"), QStringLiteral("scanner"), 6, 167, 75, 0);
    suiButton21 = makeButton(this, QStringLiteral("suiButton21"), QStringLiteral("zpět"), 247, 167, 75, 0);
    connect(suiButton20, &QPushButton::clicked, this, [this] { app::guard(this, [&] { suiButton20Click(); }); });
    connect(suiButton21, &QPushButton::clicked, this, [this] { done(1); });
}

// ---------------------------------------------------------------- window events

void Tsken::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        app::guard(this, [&] { FormShow(); });
}

void Tsken::done(int result)
{
    app::guard(this, [&] { FormClose(); });
    QDialog::done(result);
}

bool Tsken::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress)
        for (QPushButton* b : scanButtons)
            if (watched == b)
                suiButton1MouseDown(b);
    return QDialog::eventFilter(watched, event);
}

void Tsken::FormShow()
{
    sken_okno = nullptr;
    panelTitle->setStyleSheet(QStringLiteral("QLabel { color: white; background: #6C5A33; font-weight: bold; }"));
    Zjisti_dokl();
    popis_dokl.clear();
}

void Tsken::FormClose()
{
    if (sken_okno) {
        scanner().closeSource();
        sken_okno = nullptr;
    }
}

void Tsken::suiButton1MouseDown(QPushButton* button)
{
    typ_dokl = tagOf(button);
    popis_dokl = captionOf(button);
}

// The popup menu opens also from the keyboard; the button it belongs to gives the type then.
void Tsken::openPopup(QPushButton* button, const QPoint& at)
{
    suiButton1MouseDown(button);
    PopupMenu1->popup(button->mapToGlobal(at));
}

// ---------------------------------------------------------------- shared pieces

scan::Scanner& Tsken::scanner()
{
    if (!m_scanner)
        m_scanner = documents::programScanner();
    return *m_scanner;
}

void Tsken::setScanner(std::unique_ptr<scan::Scanner> scanner)
{
    m_scanner = std::move(scanner);
}

void Tsken::setOpenHook(std::function<void(const QString&)> hook)
{
    g_openHook = std::move(hook);
}

documents::Invoice Tsken::currentInvoice() const
{
    return m_context.currentInvoice ? m_context.currentInvoice() : documents::Invoice{};
}

// The question dialog: help icon.
app::MessageDialog::Answer Tsken::ask(const QString& text, const QStringList& buttons)
{
    return app::MessageDialog::question(this, text, buttons, app::MessageDialog::Icon::Help);
}

bool Tsken::refuseViewOnly()
{
    if (!m_context.viewOnly || !m_context.viewOnly())
        return false;
    app::MessageDialog::question(this, QStringLiteral("NELZE - pracujete v režimu JEN PROHLÍŽENÍ!"),
                                 {QStringLiteral("OK")}, app::MessageDialog::Icon::Stop);
    return true;
}

void Tsken::Zjisti_dokl()
{
    je_dokl.fill(false);
    for (int row = 0; row < 3; ++row) {
        viewButtons[row]->setEnabled(false);
        deleteButtons[row]->setEnabled(false);
        viewButtons[row]->setProperty(kTag, row + 1);
        deleteButtons[row]->setProperty(kTag, row + 1);
        scanButtons[row]->setEnabled(true);
    }
    je_dokl = documents::findPresent(presenceQuery, currentInvoice());
    for (int typ = documents::kFirstType; typ <= documents::kLastType; ++typ) {
        viewButtons[typ - 1]->setEnabled(je_dokl[typ]);
        deleteButtons[typ - 1]->setEnabled(je_dokl[typ]);
    }
}

// ---------------------------------------------------------------- scanning

void Tsken::suiButton1Click(QPushButton* button)
{
    const int typ = tagOf(button);
    const QString popis = captionOf(button);
    if (refuseViewOnly())
        return;
    const QString documentFile = base::programDir() + QString::number(typ) + QStringLiteral(".pdf");
    if (je_dokl[std::size_t(typ)] &&
        ask(QStringLiteral("Pozor - bude přepsán původní dokument!"),
            {QStringLiteral("pokračovat"), QStringLiteral("storno")}) != app::MessageDialog::Answer::First)
        return;
    if (!documents::scanPages(this, scanner(), documentFile, {}, &sken_okno))
        return;
    const documents::Invoice invoice = currentInvoice();
    if (!documents::confirmDocumentMatches(this, m_context.connection, invoice, documentFile))
        return;
    documents::storeDocument(workQuery, invoice, {typ, popis, invoice.cisFak, std::nullopt}, documentFile);
    Zjisti_dokl();
}

void Tsken::suiButton20Click()
{
    if (refuseViewOnly())
        return;
    scanner().selectSource(this);
}

// ---------------------------------------------------------------- loading, viewing, deleting

QString Tsken::chooseFile()
{
    QFileDialog dialog(this, QStringLiteral("Vyhledat dokument"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("PDF (*.pdf)"), QStringLiteral("JPG (*.jpg)")});
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    return app::FileDialog::choose(dialog);
}

void Tsken::nastzesouboru1Click()
{
    const int typ = typ_dokl;
    const QString popis = popis_dokl;
    if (refuseViewOnly())
        return;
    // The type comes from the scan button the menu was opened on.
    if (typ < documents::kFirstType || typ > documents::kLastType)
        return;
    if (je_dokl[std::size_t(typ)] &&
        ask(QStringLiteral("Pozor - bude přepsán původní dokument!"),
            {QStringLiteral("pokračovat"), QStringLiteral("storno")}) != app::MessageDialog::Answer::First)
        return;
    const QString chosen = chooseFile();
    if (chosen.isEmpty())
        return;

    // The document keeps the chosen file's bytes, whatever its kind; viewing opens it by its content.
    const QString documentFile = base::programDir() + QString::number(typ) + QStringLiteral(".pdf");
    documents::copyDocumentFile(chosen, documentFile);
    struct RemoveAfter
    {
        QString file;
        ~RemoveAfter() { QFile::remove(file); }
    } removeAfter{documentFile};
    if (!documents::confirmDocumentMatches(this, m_context.connection, currentInvoice(), documentFile))
        return;
    documents::storeDocument(workQuery, currentInvoice(), {typ, popis, QString(), QString()}, documentFile);
    Zjisti_dokl();
}

void Tsken::suiButton3Click(QPushButton* button)
{
    const QString file = documents::writeStoredDocument(workQuery, currentInvoice(), tagOf(button),
                                                        base::programDir() + QStringLiteral("__pr"));
    if (QFile::exists(file))
        shellOpen(file);
}

void Tsken::suiButton12Click(QPushButton* button)
{
    const int typ = tagOf(button);
    if (refuseViewOnly())
        return;
    if (ask(QStringLiteral("POZOR - dojde ke smazání dokumentu!"),
            {QStringLiteral("pokračovat"), QStringLiteral("storno")}) != app::MessageDialog::Answer::First)
        return;
    documents::deleteDocuments(workQuery, currentInvoice(), typ);
    Zjisti_dokl();
}

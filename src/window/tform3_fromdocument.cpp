// A new record filled from a received document, chosen as a file or scanned, the document stored
// with it on Zapsat, and the IČO check digit warning. The reading and filling live in
// entry/fromdocument.
#include "app/filedialog.h"
#include "app/guard.h"
#include "app/messagedialog.h"
#include "base/progdir.h"
#include "documents/docstore.h"
#include "documents/invoicedocuments.h"
#include "documents/scanpages.h"
#include "documents/tsken.h"
#include "entry/checks.h"
#include "entry/dbwidgets.h"
#include "entry/entrypanel.h"
#include "entry/fromdocument.h"
#include "entry/records.h"
#include "window/tform3.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>

namespace {

QString chooseDocument(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Vyhledat dokument"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(entry::documentNameFilters());
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    return app::FileDialog::choose(dialog);
}

} // namespace

void Tform3::connectFromDocument()
{
    for (QPushButton* b : {NovyZDokladu1, NovyZDokladu2})
        connect(b, &QPushButton::clicked, this,
                [this, b] { app::guard(this, [&] { newRecordFromDocument(b == NovyZDokladu1); }); });
    for (QPushButton* b : {NovyZeSkenu1, NovyZeSkenu2})
        connect(b, &QPushButton::clicked, this,
                [this, b] { app::guard(this, [&] { newRecordFromDocument(b == NovyZeSkenu1, true); }); });
}

bool Tform3::checkIcoDigit()
{
    const QString warning = entry::icoWarning(ZQuery2.asString(QStringLiteral("ico")));
    if (warning.isEmpty())
        return true;
    if (app::MessageDialog::question(this, warning, {QStringLiteral("ponechat"), QStringLiteral("opravit")},
                                     app::MessageDialog::Icon::Warning) == app::MessageDialog::Answer::First)
        return true;
    editico->setFocus(Qt::OtherFocusReason);
    editico->selectAll();
    return false;
}

bool Tform3::scanForNewRecord(entry::DocumentStart* start)
{
    // The document window's scanner: the same source and settings, one acquisition at a time.
    scan::Scanner& scanner = m_documents->window()->scanner();
    const QString documentFile = base::programDir() + QStringLiteral("_novy.pdf");
    struct RemoveAfter
    {
        QString file;
        ~RemoveAfter() { QFile::remove(file); }
    } removeAfter{documentFile};
    // Each page is read as it comes, so the pages need not all be kept.
    entry::ScanReading reading;
    const bool scanned = documents::scanPages(this, scanner, documentFile, [&](const QImage& page) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct Restore
        {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        reading.addPage(page);
    });
    // The scan's dialogs are gone: the keyboard belongs to this window again.
    activateWindow();
    if (!scanned)
        return false;
    QFile file(documentFile);
    if (!file.open(QIODevice::ReadOnly)) {
        app::MessageDialog::info(this, QStringLiteral("POZOR - chyba při zápisu PDF. Doklad neuložen."));
        return false;
    }
    *start = reading.start(file.readAll());
    return true;
}

void Tform3::newRecordFromDocument(bool fromSidePanel, bool scanned)
{
    // The document is stored as the document window stores one, which a view-only workstation
    // may not.
    if (viewOnly()) {
        app::MessageDialog::question(this, QStringLiteral("NELZE - pracujete v režimu JEN PROHLÍŽENÍ!"),
                                     {QStringLiteral("OK")}, app::MessageDialog::Icon::Stop);
        return;
    }
    // A record the user has begun stays as it is; a freshly allocated one not yet filled in is
    // the record "Nový záznam" would give, so the document fills that one.
    const bool untouchedNew = ZQuery2.state() == db::Dataset::State::Edit &&
                              m_entry->state() == entry::EntryPanel::State::NewEntry &&
                              !entry::recordBegun(ZQuery2, m_entry->loaded());
    if (ZQuery2.state() == db::Dataset::State::Edit && !untouchedNew) {
        app::MessageDialog::info(this, QStringLiteral("POZOR - neuložené změny záznamu!"));
        return;
    }
    entry::DocumentStart start;
    if (scanned) {
        if (!scanForNewRecord(&start))
            return;
    } else {
        const QString file = chooseDocument(this);
        if (file.isEmpty())
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct Restore
        {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        start = entry::readForNewRecord(file);
    }
    if (const QString problem = documents::contentProblem(start.pending.content); !problem.isEmpty()) {
        app::MessageDialog::info(this, problem);
        return;
    }

    if (!untouchedNew) {
        if (fromSidePanel)
            ColorButton13Click();
        else
            ColorButton2Click();
    }
    if (ZQuery2.state() != db::Dataset::State::Edit)
        return;
    start.pending.recordId = ZQuery2.asInt(QStringLiteral("id"));
    m_pendingDocument = std::make_unique<entry::PendingDocument>(start.pending);

    // A received document is a received invoice, read or not.
    QString remark = start.remark;
    const docread::InvoiceData data = start.read.data.value_or(docread::InvoiceData{});
    entry::fillRecord(ZQuery2, data, &remark);
    showEntry();
    // The checks the fields run when they are typed, in the order of the fields.
    EditDRUHExit();
    bool icoKept = true;
    if (start.read.data) {
        // The name fill of the IČO field, then its check digit.
        if (data.supplierName.isEmpty() && !data.supplierIco.isEmpty())
            ZQuery2.setValue(QStringLiteral("nazev"), entry::newestName(ZConnection1, data.supplierIco));
        icoKept = checkIcoDigit();
        EditCIS_FAKExit();
        DBDateEdit1Exit();
    }
    showEntry();
    if (!remark.isEmpty())
        app::MessageDialog::info(this, remark);
    if (!icoKept)
        return;
    // A filled record waits for Zapsat; an unread one for the user to type it.
    if (start.read.data)
        ColorButton3->setFocus(Qt::OtherFocusReason);
    else
        editico->setFocus(Qt::OtherFocusReason);
}

void Tform3::dropPendingDocument()
{
    m_pendingDocument.reset();
}

void Tform3::storePendingDocument(long long savedFromId)
{
    if (!m_pendingDocument || m_pendingDocument->recordId != savedFromId)
        return;
    const entry::PendingDocument pending = *m_pendingDocument;
    m_pendingDocument.reset();
    const QString documentFile = base::programDir() + QStringLiteral("1.pdf");
    struct RemoveAfter
    {
        QString file;
        ~RemoveAfter() { QFile::remove(file); }
    } removeAfter{documentFile};
    // The record is written; a document that cannot be stored is said and the record stays.
    try {
        documents::writeDocumentFile(documentFile, pending.content.constData(), pending.content.size());
        const documents::Invoice invoice{ZQuery2.asString(QStringLiteral("ico")),
                                         ZQuery2.asString(QStringLiteral("por_cis")),
                                         ZQuery2.asString(QStringLiteral("cis_fak"))};
        db::Dataset work(ZConnection1);
        documents::storeDocument(work, invoice, {1, QStringLiteral("Faktura"), QString(), QString()}, documentFile);
    } catch (const std::exception& e) {
        app::MessageDialog::info(
            this,
            QStringLiteral("POZOR - doklad %1 nebyl uložen: %2").arg(pending.fileName, QString::fromUtf8(e.what())));
    }
}

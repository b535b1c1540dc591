// Finding and restoring: the document search, the overdue selection, the record's change
// history, and the background indexing of documents behind the search.
#include "app/guard.h"
#include "app/messagedialog.h"
#include "db/error.h"
#include "documents/indexstatus.h"
#include "documents/invoicedocuments.h"
#include "documents/tsken.h"
#include "entry/entrypanel.h"
#include "entry/historydialog.h"
#include "fulltext/textstore.h"
#include "history/history.h"
#include "list/invoicelist.h"
#include "list/narrowing.h"
#include "window/tform3.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace {

// After a modal dialog the window system hands the activation back to the window a moment
// later, and the focus returns to the control that had it (the grid leaves the entry panel,
// a panel field runs its exit check). Waits for that, at most a second, so that the entry
// panel set up afterwards keeps its state and focus.
void waitUntilActive(QWidget* window)
{
    if (window->isActiveWindow()) {
        QCoreApplication::processEvents();
        return;
    }
    struct Activation final : QObject
    {
        QEventLoop loop;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::WindowActivate)
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
            return false;
        }
    } activation;
    window->installEventFilter(&activation);
    QTimer::singleShot(1000, &activation.loop, &QEventLoop::quit);
    activation.loop.exec();
    window->removeEventFilter(&activation);
}

} // namespace

void Tform3::connectFindAll()
{
    // The narrowing commands join the selection group, above the separator of "Celý seznam".
    QActionGroup* selection = Celseznam1->actionGroup();
    QAction* before = nullptr;
    for (QAction* a : PopupMenu1->actions())
        if (a->objectName() == QLatin1String("N3"))
            before = a;
    auto item = [&](const char* name, const QString& caption, const QKeySequence& key,
                    list::Narrowed (Tform3::*handler)()) {
        auto* a = new QAction(caption, PopupMenu1);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        PopupMenu1->insertAction(before, a);
        addAction(a); // the key works wherever the focus is in the window
        if (handler) {
            a->setCheckable(true);
            selection->addAction(a);
            connect(a, &QAction::triggered, this, [this, a, selection, handler] {
                list::Narrowed result = list::Narrowed::Cancelled;
                app::guard(this, [&] { result = (this->*handler)(); });
                if (result == list::Narrowed::Yes) {
                    selection->setProperty("ticked", QVariant::fromValue<QObject*>(a));
                    return;
                }
                if (auto* ticked = qobject_cast<QAction*>(selection->property("ticked").value<QObject*>()))
                    ticked->setChecked(true);
            });
        }
        return a;
    };
    Hledatvdokladech1 = item("Hledatvdokladech1", QStringLiteral("&Hledat v dokladech"),
                             QKeySequence(Qt::CTRL | Qt::Key_F), &Tform3::Hledatvdokladech1Click);
    Vybratneuhrazene1 = item("Vybratneuhrazene1", QStringLiteral("Vybrat neuhrazené po spla&tnosti"),
                             QKeySequence(Qt::CTRL | Qt::Key_U), &Tform3::Vybratneuhrazene1Click);
    Historiezaznamu1 =
        item("Historiezaznamu1", QStringLiteral("Historie &záznamu"), QKeySequence(Qt::CTRL | Qt::Key_H), nullptr);
    connect(Historiezaznamu1, &QAction::triggered, this,
            [this] { app::guard(this, [&] { Historiezaznamu1Click(); }); });
    PopupMenu1->insertSeparator(before)->setObjectName(QStringLiteral("N9"));

    // The status line with the indexing progress; the indexer starts once the window is up.
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    indexStatus = new documents::IndexStatus(statusBar());
}

void Tform3::startFindAll()
{
    if (!ZConnection1.isOpen() || indexStatus->indexer())
        return;
    // The history triggers need the TRIGGER privilege (and SUPER on a server with binary
    // logging): without it the register works on, only without a history.
    try {
        history::ensureHistory(ZConnection1);
    } catch (const db::Error& e) {
        statusBar()->showMessage(QStringLiteral("Historie změn se nezapisuje: %1").arg(e.text()), 60000);
    }
    app::guard(this, [&] { fulltext::ensureTextTables(ZConnection1); });
    // A document stored in the document window gets its text at once.
    if (Tsken* sken = m_documents->window())
        connect(sken, &QDialog::finished, indexStatus, &documents::IndexStatus::start);
    indexStatus->begin(ZConnection1.settings());
}

list::Narrowed Tform3::Hledatvdokladech1Click()
{
    return narrowed(list::searchDocuments(*m_list, this));
}

list::Narrowed Tform3::Vybratneuhrazene1Click()
{
    return narrowed(list::selectOverdue(*m_list, this));
}

list::Narrowed Tform3::narrowed(list::Narrowed result)
{
    // The tools that work on a narrowed list, as after the other selections.
    if (result == list::Narrowed::Yes)
        for (QPushButton* b : {ColorButton14, ColorButton15, clrbutton1})
            b->setEnabled(true);
    return result;
}

void Tform3::Historiezaznamu1Click()
{
    if (!ZQuery1.isOpen() || ZQuery1.isEmpty() || ZQuery1.recNo() < 0)
        return;
    const long long id = ZQuery1.asInt(QStringLiteral("id"));
    entry::HistoryDialog dialog(history::recordHistory(ZConnection1, id),
                                QStringLiteral("Historie záznamu %1").arg(ZQuery1.asString(QStringLiteral("por_cis"))),
                                this);
    if (dialog.exec() != QDialog::Accepted || !dialog.choice())
        return;
    const entry::HistoryDialog::Choice choice = *dialog.choice();
    waitUntilActive(this);
    // The value goes into the entry panel in the Oprava state; "Zapsat" saves it with the
    // usual checks. A panel already editing this record keeps its other changes.
    const bool editing = m_entry->state() == entry::EntryPanel::State::EditFromList && ZQuery2.isOpen() &&
                         ZQuery2.asInt(QStringLiteral("id")) == id;
    if (!editing) {
        // A record being entered or edited is finished first, as the disabled "Oprava" asks.
        if (m_entry->state() == entry::EntryPanel::State::NewEntry ||
            (ZQuery2.isOpen() && ZQuery2.state() == db::Dataset::State::Edit)) {
            app::MessageDialog::info(this, QStringLiteral("Nejdříve zapište nebo zrušte rozepsaný záznam."));
            return;
        }
        ColorButton1Click();
        if (m_entry->state() != entry::EntryPanel::State::EditFromList || !ZQuery2.isOpen() ||
            ZQuery2.asInt(QStringLiteral("id")) != id)
            return;
    }
    const int field = ZQuery2.fieldIndex(choice.column);
    if (field < 0)
        return;
    ZQuery2.setValue(choice.column, history::typedValue(choice.value, ZQuery2.field(field).kind));
    showEntry();
}

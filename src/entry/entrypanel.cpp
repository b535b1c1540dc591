#include "entry/entrypanel.h"

#include "app/messagedialog.h"
#include "base/cp1250.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/error.h"
#include "entry/allocation.h"
#include "entry/checks.h"
#include "entry/claims.h"
#include "entry/dbwidgets.h"
#include "list/gridview.h"
#include "list/invoicelist.h"
#include "list/searchdialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace entry {
namespace {

// Calls back on one kind of event of the watched object, letting the event go on.
class EventHook final : public QObject
{
public:
    EventHook(QObject* parent, QEvent::Type type, std::function<void()> fn)
        : QObject(parent), m_type(type), m_fn(std::move(fn))
    {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            m_fn();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_fn;
};

// The first character of text that code page 1250 cannot hold (a surrogate pair whole);
// empty when all fit.
QString firstUnstorable(const QString& text, qsizetype* at)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QStringView ch = QStringView(text).mid(i, n);
        if (!base::fitsCp1250(ch)) {
            *at = i;
            return ch.toString();
        }
        i += n - 1;
    }
    return {};
}

} // namespace

EntryPanel::EntryPanel(const EntryContext& context, const EntryWidgets& widgets)
    : m_ctx(context), m_w(widgets), m_holder(newHolderId())
{
    QFrame* panel = m_w.ScrollBox;
    panel->installEventFilter(new EventHook(this, QEvent::Hide, [this, panel] {
        if (panel->isHidden())
            release();
    }));
    m_w.window->installEventFilter(new EventHook(this, QEvent::Close, [this] { release(); }));
    m_renew = new QTimer(this);
    m_renew->setInterval(kLeaseSeconds * 1000 / 5);
    connect(m_renew, &QTimer::timeout, this, &EntryPanel::renew);
    m_renew->start();

    for (DbEdit* e : edits())
        e->bind(&m_ctx.entry);
    m_w.editdruh->bind(&m_ctx.entry);
    m_w.DBText1->bind(&m_ctx.entry);
}

EntryPanel::~EntryPanel()
{
    release();
}

void EntryPanel::setState(State state)
{
    m_state = state;
    // The list mode hides the panel and gives the side buttons back; an edit from the list
    // shows the panel and takes them.
    if (state == State::ListMode) {
        m_w.ScrollBox->hide();
        m_ctx.setSideButtonsEnabled(true);
    } else if (state == State::EditFromList) {
        m_w.ScrollBox->show();
        disableSidePanel();
    }
    emit stateChanged(state);
}

void EntryPanel::release()
{
    if (!m_holding)
        return;
    m_holding = false;
    try {
        releaseHolds(m_ctx.connection, m_holder);
    } catch (const db::Error&) {
    }
}

void EntryPanel::renew()
{
    if (!m_holding)
        return;
    try {
        m_holding = renewHold(m_ctx.connection, m_holder);
    } catch (const db::Error&) {
    }
}

// The panel's edits in tab order, the two protected number fields first.
QList<DbEdit*> EntryPanel::edits() const
{
    return {m_w.EditPOR_CIS, m_w.EditCISLO,  m_w.DBDateEdit2, m_w.editico,     m_w.EditNAZEV, m_w.EditCIS_FAK,
            m_w.editd_text,  m_w.EditCASTKA, m_w.DBDateEdit3, m_w.DBDateEdit1, m_w.suiDBEdit1};
}

// Switches the side panel's buttons off. A pressed button that has the focus gives it up
// first, so that disabling it does not pass the focus on to a field (whose exit check
// would then run when the focus moves on).
void EntryPanel::disableSidePanel()
{
    if (QWidget* f = m_w.window->focusWidget(); f && m_w.Panel2->isAncestorOf(f))
        f->clearFocus();
    m_ctx.setSideButtonsEnabled(false);
}

// A field of the panel that has the focus is left before an operation replaces or writes
// the record, as a click on the button would leave it: its text is written and its check
// runs on the record it belongs to, not on the next one.
void EntryPanel::leaveFocusedField()
{
    if (QWidget* f = m_w.window->focusWidget(); f && m_w.ScrollBox->isAncestorOf(f) && !m_w.Panel5->isAncestorOf(f))
        f->clearFocus();
}

void EntryPanel::refocus(DbEdit* field)
{
    field->setFocus(Qt::OtherFocusReason);
    field->selectAsEntered();
}

void EntryPanel::show()
{
    for (DbEdit* e : edits())
        e->refresh();
    m_w.editdruh->refresh();
    m_w.DBText1->refresh();
}

void EntryPanel::load(long long id)
{
    db::Dataset& q = m_ctx.entry;
    q.close();
    q.setSql(QStringLiteral("select * from ledrana where id = ") + QString::number(id));
    try {
        q.open();
        m_session = startSession(q, false);
    } catch (...) {
        show();
        throw;
    }
    show();
}

bool EntryPanel::leaveField(QWidget* field)
{
    if (!m_ctx.entry.isOpen())
        return false;
    if (auto* edit = qobject_cast<DbEdit*>(field)) {
        // The table keeps its text in code page 1250; what it cannot hold would become '?'.
        // The user is told once per text, and the field keeps the text for correction.
        qsizetype at = 0;
        const QString text = edit->text();
        const QString ch = edit->isTyped() ? firstUnstorable(text, &at) : QString();
        if (!ch.isEmpty() && m_warned.value(edit) != text) {
            m_warned.insert(edit, text);
            app::MessageDialog::info(m_w.window, QStringLiteral("Pozor - znak ") + ch +
                                                     QStringLiteral(" nelze uložit, bude nahrazen otazníkem"));
            edit->setFocus(Qt::OtherFocusReason);
            edit->setSelection(static_cast<int>(at), static_cast<int>(ch.size()));
            return false;
        }
        edit->commit();
        return true;
    }
    if (auto* box = qobject_cast<DbComboBox*>(field))
        box->commit();
    return true;
}

// ---------------------------------------------------------------- allocation

void EntryPanel::newRecordMode()
{
    QCoreApplication::processEvents();
    disableSidePanel();
    m_w.RxDBGrid1->viewport()->update();
    QCoreApplication::processEvents();
    m_w.ScrollBox->show();
    newRecord();
}

void EntryPanel::newRecord()
{
    leaveFocusedField();
    setState(State::NewEntry);
    db::Dataset& q = m_ctx.entry;
    if (q.state() == db::Dataset::State::Edit) {
        app::MessageDialog::info(m_w.window, QStringLiteral("POZOR - neuložené změny záznamu!"));
        return;
    }
    QCoreApplication::processEvents();
    const Allocation a = allocateRecord(m_ctx.connection, m_holder, QDate::currentDate());
    m_holding = true;
    // One reload shows the new row with its number: it was numbered in the allocation.
    m_ctx.list.reopen();
    // A narrowed list without the new row stands on its first row.
    if (!m_ctx.list.locate(a.id))
        m_ctx.list.step(list::InvoiceList::Step::First);
    load(a.id);
    m_session = startSession(q, true);
    if (!q.isEmpty())
        q.edit();
    m_w.editdruh->setEnabled(true);
    m_w.editdruh->setFocus();
}

// ---------------------------------------------------------------- exit checks

void EntryPanel::kindLeft()
{
    db::Dataset& q = m_ctx.entry;
    if (!q.isOpen() || q.recNo() < 0)
        return;
    applyKind(m_ctx.connection, q, m_session, m_ctx.firstFP, m_ctx.firstFV);
    // An issued invoice's number is the program's own.
    m_w.EditCIS_FAK->setEnabled(q.asString(QStringLiteral("druh")).trimmed() != QLatin1String("FV"));
    m_w.EditCISLO->refresh();
    m_w.EditCIS_FAK->refresh();
}

void EntryPanel::icoLeft()
{
    db::Dataset& q = m_ctx.entry;
    q.setValue(QStringLiteral("nazev"), newestName(m_ctx.connection, q.asString(QStringLiteral("ico"))));
    m_w.EditNAZEV->refresh();
}

void EntryPanel::invoiceNumberLeft()
{
    if (m_state == State::EditFromList)
        return;
    m_ctx.scratch.close();
    m_ctx.scratch.sql().clear();
    const bool exists = invoiceNumberExists(m_ctx.connection, m_w.editico->text(), m_w.EditCIS_FAK->text(),
                                            m_ctx.entry.asInt(QStringLiteral("id")));
    if (exists)
        app::MessageDialog::info(m_w.window, QStringLiteral("POZOR - číslo faktury u uvedeného IČO existuje!"));
}

void EntryPanel::textLeft()
{
    db::Dataset& q = m_ctx.entry;
    if (m_w.editd_text->text().isEmpty() || m_state == State::EditFromList)
        return;
    if (textUsedElsewhere(m_ctx.connection, m_w.editd_text->text(), q.asInt(QStringLiteral("id"))))
        return;
    const app::MessageDialog::Answer answer = app::MessageDialog::question(
        m_w.window,
        QStringLiteral("Neznámý text: ") + q.asString(QStringLiteral("d_text")) + QStringLiteral(". Povolit ?"),
        {QStringLiteral("povolit"), QStringLiteral("storno")});
    if (answer == app::MessageDialog::Answer::First)
        return;
    q.setValue(QStringLiteral("d_text"), QStringLiteral(""));
    m_w.editd_text->refresh();
    refocus(m_w.editd_text);
}

void EntryPanel::datesLeft()
{
    m_ctx.entry.setValue(QStringLiteral("dnu"),
                         daysBetween(m_w.DBDateEdit3->displayText(), m_w.DBDateEdit1->displayText()));
    m_w.DBText1->refresh();
}

void EntryPanel::pickText()
{
    db::Dataset& q = m_ctx.entry;
    if (!q.isOpen() || q.recNo() < 0)
        return;
    m_w.editd_text->commit();
    db::Dataset texts(m_ctx.connection);
    texts.setSql(QStringLiteral("select distinct d_text from ledrana order by d_text "));
    texts.open();
    {
        list::SearchDialog dialog(texts, QStringLiteral("d_text"), m_w.window);
        dialog.setShowList(true);
        dialog.setMatchParts(true);
        dialog.exec();
    }
    // However the dialog closed, the text of the row it left the result on.
    q.setValue(QStringLiteral("d_text"), texts.isEmpty() ? QString() : texts.asString(QStringLiteral("d_text")));
    m_w.editd_text->refresh();
}

// ---------------------------------------------------------------- record operations

void EntryPanel::save()
{
    leaveFocusedField();
    db::Dataset& q = m_ctx.entry;
    // Text typed into the field that still has the focus belongs to the record.
    for (DbEdit* e : edits())
        e->commit();
    m_w.editdruh->commit();

    const SaveRefusal refusal = checkSave(m_w.EditCASTKA->text(), q);
    if (refusal != SaveRefusal::None) {
        app::MessageDialog::info(m_w.window, refusalText(refusal));
        if (refusal == SaveRefusal::ZeroAmount)
            refocus(m_w.EditCASTKA);
        return;
    }
    const QDate today = QDate::currentDate();
    SaveOutcome out = saveRecord(m_ctx.connection, m_holder, q, m_session, m_ctx.firstFP, m_ctx.firstFV, today);
    // Another workstation wrote the row since it was loaded: the user chooses whose values
    // stay. Nothing is written until they choose to overwrite.
    while (out.conflict) {
        const app::MessageDialog::Answer answer =
            app::MessageDialog::question(m_w.window, conflictText(q, out, m_session.loaded),
                                         {QStringLiteral("přepsat"), QStringLiteral("zpět"), QStringLiteral("převzít")},
                                         app::MessageDialog::Icon::Warning);
        if (answer == app::MessageDialog::Answer::Second)
            return; // the panel keeps its values
        if (answer == app::MessageDialog::Answer::Third) {
            takeTheirs(q, m_session);
            show();
            return;
        }
        out = overwriteRecord(m_ctx.connection, m_holder, q, m_session, out, m_ctx.firstFP, m_ctx.firstFV, today);
    }
    writeSaved(out);
}

void EntryPanel::writeSaved(const SaveOutcome& out)
{
    db::Dataset& q = m_ctx.entry;
    const QString kind = q.asString(QStringLiteral("druh")).trimmed();
    const long long fromId = q.asInt(QStringLiteral("id"));
    m_holding = false;
    // The entry query returns to browse state with the record as written.
    q.cancel();
    load(out.id);
    emit saved(fromId, out.id);
    for (const QString& message : saveMessages(out, kind))
        app::MessageDialog::info(m_w.window, message);
    QCoreApplication::processEvents();
    newRecord();
}

void EntryPanel::edit()
{
    leaveFocusedField();
    db::Dataset& listed = m_ctx.listQuery;
    if (!listed.isOpen() || listed.recNo() < 0)
        return;
    if (isDeleteMarked(listed.asString(QStringLiteral("nazev")))) {
        app::MessageDialog::info(m_w.window, QStringLiteral("Nelze, záznam je zrušen!"));
        return;
    }
    const long long id = listed.asInt(QStringLiteral("id"));
    m_ctx.entry.cancel();
    load(id);
    m_holding = holdListedRow(m_ctx.connection, m_holder, id);
    setState(State::EditFromList);
    if (!m_holding) {
        // Another panel edits the row: the user may go on; a save then shows its values.
        const QString other = rowHeldElsewhere(m_ctx.connection, m_holder, id);
        app::MessageDialog::info(m_w.window, heldElsewhereText(other));
    }
    QCoreApplication::processEvents();
    refocus(m_w.DBDateEdit2);
}

void EntryPanel::clear()
{
    leaveFocusedField();
    db::Dataset& q = m_ctx.entry;
    // The record loaded in the panel is cleared, and the cleared values are written at
    // once; the panel then shows the row as the table holds it, so no later Zapsat brings
    // the old content back and no reload of the list loses the clearing.
    if (!q.isOpen() || q.recNo() < 0) {
        app::MessageDialog::info(m_w.window, QStringLiteral("Nelze, prázdný záznam!"));
        return;
    }
    if (app::MessageDialog::question(m_w.window, QStringLiteral("Opravdu zrušit obsah záznamu?"),
                                     {QStringLiteral("zrušit"), QStringLiteral("storno")}) !=
        app::MessageDialog::Answer::First)
        return;
    const long long id = q.asInt(QStringLiteral("id"));
    // The key its documents were stored under, as the table holds it.
    auto asLoaded = [&](const QString& name) {
        const int f = q.fieldIndex(name);
        return f >= 0 && f < m_session.loaded.size() ? m_session.loaded[f] : q.value(f);
    };
    const QString oldIco = asLoaded(QStringLiteral("ico")).toString();
    const long long oldPorCis = asLoaded(QStringLiteral("por_cis")).toLongLong();
    db::Dataset& listed = m_ctx.listQuery;
    int setAside = 0;
    if (listed.isOpen() && listed.recNo() >= 0 && (listed.asInt(QStringLiteral("id")) == id || m_ctx.list.locate(id))) {
        setAside = clearCurrentRow(listed);
        m_ctx.list.currentRowChanged();
    } else {
        setAside = clearRecord(m_ctx.connection, id);
    }
    m_ctx.list.reopen();
    q.cancel();
    load(id);
    if (setAside > 0)
        app::MessageDialog::info(m_w.window, setAsideText(setAside, oldIco, oldPorCis));
}

void EntryPanel::copy()
{
    leaveFocusedField();
    db::Dataset& q = m_ctx.entry;
    if (!q.isOpen() || q.recNo() < 0 || q.isNull(QStringLiteral("datum"))) {
        app::MessageDialog::info(m_w.window, QStringLiteral("Nelze, prázdný záznam!"));
        return;
    }
    m_ctx.scratch.close();
    m_ctx.scratch.sql().clear();
    copyRecord(m_ctx.connection, q.asInt(QStringLiteral("id")), QDate::currentDate());
    m_ctx.scratch.close();
    m_ctx.list.reopen();
    m_ctx.list.step(list::InvoiceList::Step::Last);
}

void EntryPanel::markDeleted()
{
    db::Dataset& listed = m_ctx.listQuery;
    if (!listed.isOpen() || listed.recNo() < 0)
        return;
    if (isDeleteMarked(listed.asString(QStringLiteral("nazev")))) {
        app::MessageDialog::info(m_w.window, QStringLiteral("Nelze, záznam je již zrušen!"));
        return;
    }
    if (app::MessageDialog::question(m_w.window, QStringLiteral("Opravdu záznam označit jako smazaný?"),
                                     {QStringLiteral("označit"), QStringLiteral("storno")}) !=
        app::MessageDialog::Answer::First)
        return;
    entry::markDeleted(listed, QDate::currentDate());
    m_ctx.list.reopen();
}

} // namespace entry

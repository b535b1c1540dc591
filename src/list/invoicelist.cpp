#include "list/invoicelist.h"

#include "app/gridcolumn.h"
#include "app/guard.h"
#include "db/changes.h"
#include "db/dataset.h"
#include "db/listquery.h"
#include "list/gridview.h"
#include "list/listmodel.h"
#include "list/searchdialog.h"
#include "list/selection.h"

#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSet>

#include <algorithm>

namespace list {

namespace {

// The model shows the query anew however the reading ended, a failed one included.
struct ReloadAtEnd
{
    ListModel* model;
    ~ReloadAtEnd() { model->reload(); }
};

} // namespace

InvoiceList::InvoiceList(db::Dataset& query, GridView* grid, ListModel* model, QWidget* dialogParent)
    : m_query(query), m_grid(grid), m_model(model), m_dialogParent(dialogParent)
{
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { gridCurrentChanged(current); });
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionMoved, this,
            [this](int, int from, int to) { moveColumn(from, to); });
}

void InvoiceList::open()
{
    // The server keeps a record of changes so that later reopenings read only what changed;
    // without it (no rights to create it) every reopening reads the whole list.
    if (!m_trackingChecked) {
        m_trackingChecked = true;
        bool tracking = false;
        try {
            tracking = db::changes::ensure(m_query.connection());
        } catch (const db::Error&) {
        }
        m_query.setChangeTracking(tracking);
    }
    m_query.sql() = db::listQueryLines();
    m_query.open();
    m_readText = m_query.sqlText();
    m_model->reload();
    // The "auto" widths come from the fields' display widths, known once the list is open.
    applyColumnWidths();
}

void InvoiceList::step(Step step)
{
    if (!m_query.isOpen())
        return;
    switch (step) {
    case Step::First:
        m_query.first();
        break;
    case Step::Prior:
        m_query.prior();
        break;
    case Step::Next:
        m_query.next();
        break;
    case Step::Last:
        m_query.last();
        break;
    }
    sync();
}

void InvoiceList::reopen()
{
    const Place before = place();
    {
        const ReloadAtEnd reload{m_model};
        readChanges();
    }
    restore(before);
    sync();
}

void InvoiceList::readChanges()
{
    // Only what changed since the last read when the server tracks changes (the dataset reads
    // the whole list otherwise); a statement changed since is read whole. The current row
    // stays on its invoice either way.
    if (!m_query.isOpen() || m_query.sqlText() != m_readText) {
        m_query.close();
        m_query.open();
    } else {
        m_query.refresh();
    }
    m_readText = m_query.sqlText();
}

void InvoiceList::reread()
{
    const ReloadAtEnd reload{m_model};
    m_query.close();
    m_query.open();
    m_readText = m_query.sqlText();
}

int InvoiceList::idField() const
{
    return m_query.isOpen() ? m_query.fieldIndex(QStringLiteral("id")) : -1;
}

InvoiceList::Place InvoiceList::place() const
{
    Place p;
    const int f = idField();
    if (f < 0)
        return p;
    p.marked = markedIds();
    if (m_query.recNo() >= 0)
        p.current = m_query.valueAt(m_query.recNo(), f).toLongLong();
    return p;
}

void InvoiceList::restore(const Place& place)
{
    const int f = idField();
    if (f < 0)
        return;
    if (place.current >= 0 && m_query.state() == db::Dataset::State::Browse)
        m_query.locate(QStringLiteral("id"), place.current);
    m_grid->selectionModel()->clearSelection();
    if (place.marked.isEmpty())
        return;
    // One pass over the list; marks of invoices it no longer holds drop.
    const QSet<long long> wanted(place.marked.begin(), place.marked.end());
    QItemSelection marks;
    const int last = m_model->columnCount() - 1;
    for (int r = 0; r < m_query.recordCount(); ++r)
        if (wanted.contains(m_query.valueAt(r, f).toLongLong()))
            marks.select(m_model->index(r, 0), m_model->index(r, std::max(0, last)));
    m_syncing = true;
    m_grid->selectionModel()->select(marks, QItemSelectionModel::Select);
    m_syncing = false;
}

void InvoiceList::sync()
{
    if (!m_query.isOpen() || m_query.recNo() < 0)
        return;
    m_syncing = true;
    const int column = std::max(0, m_grid->currentIndex().column());
    const QModelIndex idx = m_model->index(m_query.recNo(), column);
    m_grid->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    m_model->setIndicatorRow(m_query.recNo());
    m_grid->scrollTo(idx);
    m_syncing = false;
}

void InvoiceList::gridCurrentChanged(const QModelIndex& current)
{
    if (m_syncing || !current.isValid() || !m_query.isOpen() || current.row() == m_query.recNo())
        return;
    app::guard(m_dialogParent, [&] {
        const int before = m_query.recNo();
        m_query.moveTo(current.row()); // writes a pending change of the row it leaves
        m_model->rowChanged(before);
        m_model->setIndicatorRow(m_query.recNo());
    });
}

void InvoiceList::moveTo(int row)
{
    m_query.moveTo(row);
    sync();
}

bool InvoiceList::locate(long long id)
{
    if (!m_query.isOpen())
        return false;
    const bool found = m_query.locate(QStringLiteral("id"), id);
    sync();
    return found;
}

void InvoiceList::currentRowChanged()
{
    m_model->rowChanged(m_query.recNo());
}

QList<int> InvoiceList::markedRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : m_grid->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<long long> InvoiceList::markedIds() const
{
    QList<long long> ids;
    const int f = idField();
    if (f < 0)
        return ids;
    for (int r : markedRows())
        if (r < m_query.recordCount())
            ids << m_query.valueAt(r, f).toLongLong();
    return ids;
}

void InvoiceList::order(const QString& keys)
{
    // An ordering shows the table as it is now, ordered by the keys; the marks and the
    // current row stay on their invoices.
    const Place before = place();
    {
        const ReloadAtEnd reload{m_model};
        readChanges();
        orderList(m_query, keys);
    }
    restore(before);
    sync();
}

bool InvoiceList::select(const QString& field)
{
    if (!m_query.isOpen())
        return false;
    const QList<app::GridColumn>& columns = m_model->columns();
    int column = 0;
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c].field == field)
            column = c;
    m_selectedColumn = column;
    const int index = m_model->fieldOf(column);
    const db::FieldKind kind = index >= 0 ? m_query.field(index).kind : db::FieldKind::Other;
    m_query.sql()[db::kSelectionLine] = selectionCondition(m_query, field, kind);
    const Place before = place();
    reread();
    restore(before);
    // A narrowed list stands on its first row; the marks stay on their invoices.
    if (!m_query.isEmpty())
        m_query.first();
    sync();
    return true;
}

bool InvoiceList::narrow(const QString& condition)
{
    const QString before = m_query.sql()[db::kSelectionLine];
    const bool hadRow = m_query.isOpen() && m_query.recNo() >= 0 && !m_query.isEmpty();
    const QVariant id = hadRow ? m_query.value(QStringLiteral("id")) : QVariant();
    m_query.sql()[db::kSelectionLine] = condition;
    try {
        reopen();
    } catch (...) {
        // A line that fails must not stick to the later openings of the list.
        m_query.sql()[db::kSelectionLine] = before;
        throw;
    }
    const bool found = !m_query.isEmpty();
    if (!found) {
        m_query.sql()[db::kSelectionLine] = before;
        reopen();
    }
    // Stays on the invoice that was current when the result holds it.
    if (id.isValid() && !m_query.isEmpty())
        m_query.locate(QStringLiteral("id"), id);
    sync();
    return found;
}

void InvoiceList::showWholeList()
{
    m_query.sql()[db::kSelectionLine].clear();
    const Place before = place();
    reread();
    restore(before);
    if (!m_query.isEmpty())
        m_query.last();
    sync();
}

void InvoiceList::search(int column)
{
    if (!m_query.isOpen())
        return;
    SearchDialog dialog(m_query, m_model->fieldName(column), m_dialogParent);
    connect(&dialog, &SearchDialog::rowFollowed, this, [this] { sync(); });
    dialog.exec();
    sync();
}

void InvoiceList::takeSelectedColumnFromGrid()
{
    const QModelIndex i = m_grid->currentIndex();
    m_selectedColumn = i.isValid() ? i.column() : 0;
}

void InvoiceList::applyColumnWidths()
{
    m_syncing = true;
    const auto& cols = m_model->columns();
    for (int c = 0; c < cols.size(); ++c) {
        m_grid->setColumnWidth(c, cols[c].width > 0 ? cols[c].width : m_model->autoWidth(c));
        m_grid->setColumnHidden(c, !cols[c].visible);
    }
    m_syncing = false;
}

void InvoiceList::moveColumn(int from, int to)
{
    // The column collection stays in display order: undo the header's move and move the
    // column in the collection instead.
    if (m_syncing)
        return;
    m_syncing = true;
    m_grid->horizontalHeader()->moveSection(to, from);
    QList<app::GridColumn> cols = m_model->columns();
    for (int c = 0; c < cols.size(); ++c)
        cols[c].width = m_grid->columnWidth(c);
    cols.move(from, to);
    const int current = m_grid->currentIndex().row();
    m_model->setColumns(cols);
    applyColumnWidths();
    m_syncing = false;
    if (current >= 0)
        sync();
}

void InvoiceList::loadLayout(const QString& path)
{
    if (!QFile::exists(path))
        return;
    m_model->setColumns(app::readLayout(path));
    applyColumnWidths();
    sync();
}

void InvoiceList::saveLayout(const QString& path) const
{
    QList<app::GridColumn> cols = m_model->columns();
    for (int c = 0; c < cols.size(); ++c) {
        if (!m_grid->isColumnHidden(c))
            cols[c].width = m_grid->columnWidth(c);
    }
    app::writeLayout(path, cols);
}

} // namespace list

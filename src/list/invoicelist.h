#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QModelIndex;
class QWidget;

namespace db {
class Dataset;
}

namespace list {

class GridView;
class ListModel;

// The invoice list: the only code that moves or reopens the list query, and it tells the
// grid and the model every time. It owns the ordering keys and the selection line (both in
// the query's text), the marked rows and the grid's column layout. Whoever wrote to the
// table asks it to reopen or locate a row.
class InvoiceList final : public QObject
{
    Q_OBJECT
public:
    // `dialogParent` is the window the search dialog belongs to.
    InvoiceList(db::Dataset& query, GridView* grid, ListModel* model, QWidget* dialogParent);

    enum class Step
    {
        First,
        Prior,
        Next,
        Last
    };

    // Opens the list with the built-in list statement; the grid shows it. The first opening
    // sets up the server's change record when it is missing.
    void open();
    // Brings the list up to date with the table after a record operation, whoever changed
    // it: only what changed since the last read is read when the server tracks changes, the
    // whole list otherwise. Ordering and selection stay, the current row stays on its
    // invoice; the grid shows it anew. A failed reading leaves the list closed and the grid
    // empty.
    void reopen();
    // The grid follows the query's current row.
    void sync();
    // Moves one step (the navigator's buttons), when the list is open.
    void step(Step step);
    // Moves to a row in list order.
    void moveTo(int row);
    // Moves to the row with this id; false when the list does not hold it.
    bool locate(long long id);
    // The current row was written in place: the grid shows it anew.
    void currentRowChanged();
    // Rows marked in the grid, in list order.
    QList<int> markedRows() const;
    // Ids of the marked invoices, in list order.
    QList<long long> markedIds() const;

    // Brings the list up to date and orders it by a key list, staying on the current invoice.
    void order(const QString& keys);
    // Narrows the list to the rows sharing the current row's value of a field; false when
    // the list is closed (nothing to take a value from).
    bool select(const QString& field);
    // Narrows the list by a selection line made elsewhere (a document search, the overdue
    // invoices); false when the line selects nothing, and the list then stays as it was.
    bool narrow(const QString& condition);
    // Drops the selection line and shows the whole list at its last row.
    void showWholeList();
    // The search dialog over the list, on a grid column.
    void search(int column);

    // The grid column the user last clicked or entered.
    int selectedColumn() const { return m_selectedColumn; }
    void setSelectedColumn(int column) { m_selectedColumn = column; }
    void takeSelectedColumnFromGrid();

    // The column layout: widths and visibility from the model's columns, a column moved in
    // the header moved in the model instead, and the layout file.
    void applyColumnWidths();
    void moveColumn(int from, int to);
    void loadLayout(const QString& path);
    void saveLayout(const QString& path) const;

    // The list query (read only: the list object alone moves and reopens it).
    const db::Dataset& dataset() const { return m_query; }

private:
    // Marks and the current row belong to invoices, not to row positions: what was marked
    // and current before the list is re-read or reordered is found again by id afterwards.
    struct Place
    {
        QList<long long> marked;
        long long current = -1;
    };
    Place place() const;
    void restore(const Place& place);
    int idField() const;
    // Brings the held rows up to date with the table.
    void readChanges();
    // Reads the whole list afresh, for a changed statement (the selection line).
    void reread();
    void gridCurrentChanged(const QModelIndex& current);

    db::Dataset& m_query;
    GridView* m_grid;
    ListModel* m_model;
    QWidget* m_dialogParent;
    int m_selectedColumn = 0;
    bool m_syncing = false;
    bool m_trackingChecked = false;
    QString m_readText; // the statement of the last read: another one is read whole
};

} // namespace list

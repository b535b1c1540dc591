#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace db {
class Connection;
class Dataset;
} // namespace db

namespace report {
class Report;
}

namespace printing {

// What printing needs of the window: the connection, the list and entry queries, the
// report component, the company name for the report header and the rows marked in the list.
struct Context
{
    db::Connection& connection;
    db::Dataset& list;
    db::Dataset& entry;
    report::Report& report;
    std::function<QString()> companyName;
    std::function<QList<int>()> markedRows;
    QWidget* parent = nullptr; // the window the messages and the preview belong to
    // Brings the list up to what the table holds (reading what changed), keeping its order,
    // current row and marks; none: the list is printed as it stands.
    std::function<void()> refreshList = {};
};

// The window's printing: the cover sheet of the record in the panel, the cover sheets of
// the marked received invoices, and the list print.
class Printing final
{
public:
    explicit Printing(Context context);

    // The cover sheet of the panel's record; refused without a record in the panel and
    // while the panel's record has unsaved changes.
    void coverSheet();
    void markedCoverSheets();
    void listPrint();
    // Runs a template over a query with the company in its header.
    void run(const QString& templateName, const db::Dataset& query);

private:
    Context m_context;
};

} // namespace printing

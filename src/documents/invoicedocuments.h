#pragma once

#include <functional>

class QWidget;
class Tsken;

namespace db {
class Connection;
class Dataset;
} // namespace db

namespace documents {

// The window's doors to the documents of the list's current invoice. It owns the document
// window (created hidden, parented to the main window) and the checks before showing it.
class InvoiceDocuments final
{
public:
    // `list` is the list query whose current row is the invoice; `parent` the main window,
    // which also carries the messages.
    InvoiceDocuments(db::Connection& connection, const db::Dataset& list, std::function<bool()> viewOnly,
                     QWidget* parent);
    ~InvoiceDocuments();
    InvoiceDocuments(const InvoiceDocuments&) = delete;
    InvoiceDocuments& operator=(const InvoiceDocuments&) = delete;

    // Doklady k FA: the documents of a saved invoice with an amount.
    void openForEntry();
    // Ukaž doklad: the documents of the current invoice, for viewing above all.
    void openForViewing();
    // The document window itself (created hidden), e.g. to follow its closing.
    Tsken* window() const { return m_sken; }

private:
    // False (after telling the user) while the list's row has unsaved changes.
    bool listSaved() const;

    const db::Dataset& m_list;
    QWidget* m_parent;
    Tsken* m_sken;
};

} // namespace documents

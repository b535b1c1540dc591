#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// Narrowing the invoice list by conditions the grid's values cannot give: the words of the
// stored documents and the overdue invoices. Both go through the list's selection line, so
// ordering, the sum, the prints and the export work on the result.
namespace list {

class InvoiceList;

// Asks for the words to look for in the stored documents.
class DocumentSearchDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit DocumentSearchDialog(const QString& words, QWidget* parent = nullptr);
    QString words() const;

private:
    QLineEdit* m_words;
};

enum class Narrowed
{
    Yes,     // the list shows the result
    Nothing, // nothing matched: the list stays as it was and the user was told
    Cancelled
};

// Asks for words and narrows the list to the invoices with a document holding all of them.
Narrowed searchDocuments(InvoiceList& list, QWidget* parent);

// Narrows the list to the unpaid invoices past their due date.
Narrowed selectOverdue(InvoiceList& list, QWidget* parent);

} // namespace list

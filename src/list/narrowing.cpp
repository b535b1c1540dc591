#include "list/narrowing.h"

#include "app/messagedialog.h"
#include "fulltext/textstore.h"
#include "list/invoicelist.h"
#include "list/selection.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace list {

DocumentSearchDialog::DocumentSearchDialog(const QString& words, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DocumentSearchDialog"));
    setWindowTitle(QStringLiteral("Hledat v dokladech"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("&Slova v dokladu:"), this);
    m_words = new QLineEdit(words, this);
    m_words->setObjectName(QStringLiteral("words"));
    m_words->setMinimumWidth(320);
    m_words->selectAll();
    label->setBuddy(m_words);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Hledat"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Storno"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(m_words);
    layout->addWidget(buttons);
}

QString DocumentSearchDialog::words() const
{
    return m_words->text();
}

Narrowed searchDocuments(InvoiceList& list, QWidget* parent)
{
    // The last words are offered again: a search is often refined.
    static QString lastWords;
    DocumentSearchDialog dialog(lastWords, parent);
    if (dialog.exec() != QDialog::Accepted)
        return Narrowed::Cancelled;
    lastWords = dialog.words();
    const QString condition = fulltext::searchCondition(lastWords);
    if (condition.isEmpty())
        return Narrowed::Cancelled;
    if (list.narrow(condition))
        return Narrowed::Yes;
    app::MessageDialog::info(parent, QStringLiteral("Žádný doklad neobsahuje hledaná slova."));
    return Narrowed::Nothing;
}

Narrowed selectOverdue(InvoiceList& list, QWidget* parent)
{
    if (list.narrow(overdueCondition()))
        return Narrowed::Yes;
    app::MessageDialog::info(parent, QStringLiteral("Žádná neuhrazená faktura není po splatnosti."));
    return Narrowed::Nothing;
}

} // namespace list

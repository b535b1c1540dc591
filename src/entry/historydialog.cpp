#include "entry/historydialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace entry {

namespace {

enum Column
{
    When,
    Who,
    Kind,
    Field,
    Old,
    New,
    ColumnCount
};

QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QTableWidgetItem* valueCell(const QVariant& value)
{
    // NULL shows differently from an empty text.
    QTableWidgetItem* item = cell(value.isNull() ? QStringLiteral("(prázdné)") : value.toString());
    if (value.isNull())
        item->setForeground(Qt::gray);
    return item;
}

// The record's id is its key, not a value to put back.
bool restorable(const history::Change& change)
{
    return change.column != QLatin1String("id");
}

} // namespace

HistoryDialog::HistoryDialog(std::vector<history::Change> changes, const QString& title, QWidget* parent)
    : QDialog(parent), m_changes(std::move(changes))
{
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(title);
    resize(860, 420);
    auto* layout = new QVBoxLayout(this);

    m_table = new QTableWidget(int(m_changes.size()), ColumnCount, this);
    m_table->setObjectName(QStringLiteral("historyTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Kdy"), QStringLiteral("Kdo"), QStringLiteral("Změna"),
                                        QStringLiteral("Sloupec"), QStringLiteral("Původní hodnota"),
                                        QStringLiteral("Nová hodnota")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < int(m_changes.size()); ++r) {
        const history::Change& c = m_changes[size_t(r)];
        m_table->setItem(r, When, cell(c.when.toString(QStringLiteral("d.M.yyyy hh:mm:ss"))));
        m_table->setItem(r, Who, cell(c.user));
        m_table->setItem(r, Kind,
                         cell(c.action == QLatin1Char('I') ? QStringLiteral("nový záznam") : QStringLiteral("oprava")));
        m_table->setItem(r, Field, cell(c.column));
        m_table->setItem(r, Old, valueCell(c.oldValue));
        m_table->setItem(r, New, valueCell(c.newValue));
    }
    m_table->resizeColumnsToContents();
    layout->addWidget(m_table);
    if (m_changes.empty()) {
        auto* none = new QLabel(QStringLiteral("Záznam nemá žádnou zapsanou změnu."), this);
        none->setObjectName(QStringLiteral("noHistory"));
        layout->addWidget(none);
    }

    auto* buttons = new QDialogButtonBox(this);
    m_restore = buttons->addButton(QStringLiteral("&Vrátit hodnotu do záznamu"), QDialogButtonBox::AcceptRole);
    m_restore->setObjectName(QStringLiteral("restoreButton"));
    m_restore->setEnabled(false);
    QPushButton* close = buttons->addButton(QStringLiteral("&Zavřít"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(m_restore, &QPushButton::clicked, this, &HistoryDialog::restore);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_table, &QTableWidget::currentCellChanged, this, &HistoryDialog::currentCellChanged);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] {
        if (m_restore->isEnabled())
            restore();
    });
    layout->addWidget(buttons);
    m_table->setFocus();
}

HistoryDialog::Choice HistoryDialog::choiceAt(const history::Change& change, bool newValueColumn)
{
    const bool takeNew = newValueColumn || change.action == QLatin1Char('I');
    return {change.column, takeNew ? change.newValue : change.oldValue};
}

void HistoryDialog::currentCellChanged()
{
    const int row = m_table->currentRow();
    m_restore->setEnabled(row >= 0 && row < int(m_changes.size()) && restorable(m_changes[size_t(row)]));
}

void HistoryDialog::restore()
{
    const int row = m_table->currentRow();
    if (row < 0 || row >= int(m_changes.size()) || !restorable(m_changes[size_t(row)]))
        return;
    m_choice = choiceAt(m_changes[size_t(row)], m_table->currentColumn() == New);
    accept();
}

} // namespace entry

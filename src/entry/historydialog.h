#pragma once

#include "history/history.h"

#include <QDialog>

#include <optional>
#include <vector>

class QPushButton;
class QTableWidget;

namespace entry {

// The change history of one invoice as a table, newest first: when, who, what kind of
// change, the column, its old and its new value. The user may pick one value to put back
// into the record; the entry panel then takes it like a typed value.
class HistoryDialog final : public QDialog
{
    Q_OBJECT
public:
    HistoryDialog(std::vector<history::Change> changes, const QString& title, QWidget* parent = nullptr);

    struct Choice
    {
        QString column;
        QVariant value; // as the history keeps it (text, or null)
    };
    // The value the user chose to put back, once the dialog was accepted.
    const std::optional<Choice>& choice() const { return m_choice; }

    // Which value a table cell stands for: the new value for its column and for a row that
    // was inserted (an insert has no old value), the old value everywhere else.
    static Choice choiceAt(const history::Change& change, bool newValueColumn);

private:
    void currentCellChanged();
    void restore();

    std::vector<history::Change> m_changes;
    QTableWidget* m_table;
    QPushButton* m_restore;
    std::optional<Choice> m_choice;
};

} // namespace entry

#include "printing/datasetsource.h"

#include "db/dataset.h"

namespace printing {

int DatasetSource::rowCount() const
{
    return m_dataset.isOpen() ? m_dataset.recordCount() : 0;
}

QStringList DatasetSource::fieldNames() const
{
    QStringList names;
    if (m_dataset.isOpen())
        for (int f = 0; f < m_dataset.fieldCount(); ++f)
            names << m_dataset.field(f).name;
    return names;
}

QVariant DatasetSource::value(int row, int field) const
{
    return m_dataset.valueAt(row, field);
}

ListRowsSource::ListRowsSource(const db::Dataset& list, const QString& mark) : m_list(list), m_mark(mark)
{
    if (!list.isOpen())
        return;
    m_markField = list.fieldIndex(QStringLiteral("textm1"));
    const int amount = list.requireField(QStringLiteral("castka"));
    m_rows.reserve(list.recordCount());
    for (int r = 0; r < list.recordCount(); ++r) {
        const QVariant v = list.valueAt(r, amount);
        if (!v.isNull() && v.toDouble() != 0)
            m_rows.push_back(r);
    }
}

QStringList ListRowsSource::fieldNames() const
{
    return DatasetSource(m_list).fieldNames();
}

QVariant ListRowsSource::value(int row, int field) const
{
    if (field == m_markField)
        return m_mark;
    return m_list.valueAt(m_rows[row], field);
}

} // namespace printing

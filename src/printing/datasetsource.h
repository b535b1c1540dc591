#pragma once

#include "report/datasource.h"

#include <QString>

#include <vector>

namespace db {
class Dataset;
}

namespace printing {

// The rows of a query as a report reads them, in the query's order; a closed query has none.
class DatasetSource final : public report::DataSource
{
public:
    explicit DatasetSource(const db::Dataset& dataset) : m_dataset(dataset) {}
    int rowCount() const override;
    QStringList fieldNames() const override;
    QVariant value(int row, int field) const override;

private:
    const db::Dataset& m_dataset;
};

// The list's rows as the list print reads them, straight from the rows the list holds: those
// with an amount other than 0 (and not empty), in the list's order, with `textm1` reading
// `mark`. The list must stay open and unchanged while the source is read.
class ListRowsSource final : public report::DataSource
{
public:
    ListRowsSource(const db::Dataset& list, const QString& mark);
    int rowCount() const override { return int(m_rows.size()); }
    QStringList fieldNames() const override;
    QVariant value(int row, int field) const override;

private:
    const db::Dataset& m_list;
    QVariant m_mark;
    int m_markField = -1;
    std::vector<int> m_rows; // list rows, in list order
};

} // namespace printing

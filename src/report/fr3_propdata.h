#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// PropData: the binary stream in which version 3/4 templates keep their dataset and variable lists.
namespace report::fr3 {

// Lists nested deeper than this are refused; real streams nest two levels.
constexpr int kMaxPropDepth = 32;

// One top-level property: its name (Datasets, Variables, …) and the strings found in its value,
// each the attribute text of one item (` Name="firma" Value="'x'"`).
struct PropList
{
    QString name;
    std::vector<QByteArray> items;
};

// Decodes a stream (bytes, not hex); throws ReportError naming fileName and the place at fault.
std::vector<PropList> decodePropData(const QByteArray& bytes, const QString& fileName);

} // namespace report::fr3

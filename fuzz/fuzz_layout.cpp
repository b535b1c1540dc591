// The list's column layout file: any file either reads as columns or fails with FileError; the
// columns read are written and read back unchanged.
#include "app/gridcolumn.h"
#include "app/guard.h"
#include "fuzzsupport.h"

namespace {

QString describe(const app::GridColumn& c)
{
    return QStringList{c.field,
                       c.title,
                       QString::number(c.width),
                       QString::number(c.visible),
                       QString::number(int(c.alignment)),
                       c.color.isValid() ? c.color.name(QColor::HexArgb) : QStringLiteral("-"),
                       c.fontName,
                       QString::number(c.fontPixels),
                       QString::number(c.bold),
                       c.fontColor.isValid() ? c.fontColor.name(QColor::HexArgb) : QStringLiteral("-"),
                       c.titleColor.isValid() ? c.titleColor.name(QColor::HexArgb) : QStringLiteral("-")}
        .join(QLatin1Char('|'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init();
    const QString path = fuzz::writeInput(data, size, QStringLiteral("seznam.ini"));
    QList<app::GridColumn> columns;
    try {
        columns = app::readLayout(path);
    } catch (const app::FileError&) {
        return 0;
    }
    const QString copy = fuzz::scratchDir() + QStringLiteral("/seznam-kopie.ini");
    app::writeLayout(copy, columns);
    QList<app::GridColumn> again;
    try {
        again = app::readLayout(copy);
    } catch (const app::FileError& e) {
        fuzz::fail("a written layout reads back", e.text());
    }
    if (again.size() != columns.size())
        fuzz::fail("a layout reads back with all its columns");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (describe(again[i]) != describe(columns[i]))
            fuzz::fail("a column reads back unchanged",
                       describe(columns[i]) + QStringLiteral(" -> ") + describe(again[i]));
    }
    return 0;
}

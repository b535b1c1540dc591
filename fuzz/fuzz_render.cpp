// Templates printed: whatever reads and prepares is painted and written as PDF by the engine's
// own writer (the seeds use TrueType faces; others go to Qt's PDF engine), over a few rows of
// the register's fields. Anything may fail with ReportError; nothing may crash.
#include "fuzzsupport.h"
#include "report/report.h"

#include <QDate>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init();
    static const report::TableDataSource rows = [] {
        report::TableDataSource t({"POR_CIS", "CISLO", "CIS_FAK", "DRUH", "NAZEV", "ICO", "CASTKA", "ZAPLACENO",
                                   "DATUM", "SPLATNOST", "ODESLANI", "D_TEXT", "KOD"});
        t.addRow({1, QStringLiteral("FP-1"), QStringLiteral("2024001"), QStringLiteral("FP"),
                  QStringLiteral("Alfa s.r.o."), QStringLiteral("25596641"), 1234.5, QVariant(), QDate(2024, 3, 5),
                  QDate(2024, 3, 19), QDate(2024, 3, 6), QStringLiteral("Faktura přijatá"), QStringLiteral("A-1")});
        t.addRow({2, QStringLiteral("FV-2"), QString(), QStringLiteral("FV"), QString(), QString(), -0.5, 1e300,
                  QDate(), QDate(), QDate(), QString(), QString()});
        return t;
    }();
    static const QString pdf = fuzz::scratchDir() + QStringLiteral("/render.pdf");
    report::Report r;
    try {
        r.loadFromData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("fuzz.fr3"));
        r.bindDataSource(QStringLiteral("frxDBDataset1"), &rows);
        r.prepare();
        if (r.pageCount() <= 8) // long outputs cost time and find nothing a short one would not
            r.exportPdf(pdf);
    } catch (const report::ReportError&) {
    }
    return 0;
}

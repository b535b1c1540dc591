// Memo texts and variable expressions: compiled and evaluated while a one-band report is
// prepared over a small dataset. Input: the memo text, then optionally a line break and the
// expression of the variable "promenna". Anything may fail with ReportError; nothing may crash.
#include "fuzzsupport.h"
#include "report/report.h"

#include <QDate>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init();
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nl = input.indexOf(QLatin1Char('\n'));
    const QString memo = nl < 0 ? input : input.left(nl);
    const QString variable = nl < 0 ? QStringLiteral("1") : input.mid(nl + 1);

    static report::TableDataSource rows = [] {
        report::TableDataSource t({"CASTKA", "ZAPLACENO", "DRUH", "NAZEV", "DATUM"});
        t.addRow({1234.5, QVariant(), QStringLiteral("FP"), QStringLiteral("Alfa s.r.o."), QDate(2024, 3, 5)});
        t.addRow({-0.5, 1e300, QStringLiteral("FV"), QString(), QDate()});
        return t;
    }();
    report::Report r;
    report::Design& design = r.design();
    design.addDataset(QStringLiteral("frxDBDataset1"));
    report::ReportPage& page = design.addPage();
    report::Band& band = page.addBand(report::Band::Kind::MasterData, QStringLiteral("MasterData1"), report::mm(6));
    band.dataSetName = QStringLiteral("frxDBDataset1");
    band.addMemo(QStringLiteral("Memo1"), QRectF(0, 0, report::mm(190), report::mm(6)), memo);
    r.setVariable(QStringLiteral("promenna"), variable);
    r.setVariable(QStringLiteral("firma"), QStringLiteral("'O''Brien'"));
    r.setValue(QStringLiteral("hodnota"), 42);
    r.bindDataSource(QStringLiteral("frxDBDataset1"), &rows);
    try {
        r.prepare();
        (void)r.pageTexts(0);
    } catch (const report::ReportError&) {
    }
    return 0;
}

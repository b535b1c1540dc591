/*
 * Helpers for report tests: they set a Czech default locale and wrap pdftotext, pdfinfo, pdftoppm
 * and qpdf through testenv::run. A nonzero exit from a tool becomes a non-fatal test failure
 * carrying the tool's output, and the helper still returns. oneMemoDesign builds the smallest
 * design, with one dataset, page, data band and memo.
 */
#include "reporttest.h"

#include "testenv.h"

#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace reporttest {

void useCzechLocale()
{
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
    report::setShortDateFormat(QString());
}

QString pdfText(const QString& path, int firstPage, int lastPage)
{
    QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    // A page bound of 0 is left out, so pdftotext reads from the first page or to the last.
    if (firstPage > 0)
        args << QStringLiteral("-f") << QString::number(firstPage);
    if (lastPage > 0)
        args << QStringLiteral("-l") << QString::number(lastPage);
    args << path << QStringLiteral("-");
    QString out;
    EXPECT_EQ(testenv::run(QStringLiteral("pdftotext"), args, &out), 0) << out.toStdString();
    return out;
}

int pdfPages(const QString& path)
{
    QString out;
    EXPECT_EQ(testenv::run(QStringLiteral("pdfinfo"), {path}, &out), 0) << out.toStdString();
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
    // Returns -1 when pdfinfo printed no Pages line.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QImage renderPdf(const QString& pdf, int dpi)
{
    // -singlefile renders only the first page and writes base.png without a page suffix.
    const QString base = pdf + QStringLiteral("-page");
    EXPECT_EQ(
        testenv::run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                                  QStringLiteral("-singlefile"), pdf, base}),
        0);
    return QImage(base + QStringLiteral(".png"));
}

QString exportPdf(report::Report& report, const QString& name)
{
    const QString path = testenv::tmpDir() + u'/' + name;
    report.exportPdf(path);
    QString out;
    EXPECT_EQ(testenv::run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &out), 0) << out.toStdString();
    return path;
}

report::ReportObject& oneMemoDesign(report::Design& design, const QString& text)
{
    // Cleared first, so any design can be reused.
    design.clear();
    design.addDataset(QStringLiteral("frxDBDataset1"));
    report::ReportPage& page = design.addPage();
    report::Band& band = page.addBand(report::Band::Kind::MasterData, QStringLiteral("MasterData1"), report::mm(6));
    band.dataSetName = QStringLiteral("frxDBDataset1");
    return band.addMemo(QStringLiteral("Memo1"), QRectF(0, 0, report::mm(190), report::mm(6)), text);
}

} // namespace reporttest

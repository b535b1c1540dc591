// Hostile templates: truncated, deeply nested, absurd numbers. Each either prints or ends in an
// error that names the file and the reason; none may crash the program.
#include "report/fr3.h"

#include "reporttest.h"
#include "testenv.h"

#include <QFile>

#include <gtest/gtest.h>

using report::Report;
using report::ReportError;

namespace {

const QString kFile = QStringLiteral("C:/sablony/zla.fr3");

// A version 5 template of one page with one data band (RowCount rows) holding the given objects.
QByteArray templateWith(const QByteArray& objects, const QByteArray& pageAttrs = {}, const QByteArray& bandAttrs = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
           "<TfrxReport Version=\"6.0\">\n"
           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" " +
           pageAttrs +
           ">\n"
           "<TfrxMasterData Name=\"MasterData1\" Height=\"30\" Top=\"20\" Width=\"718\" RowCount=\"1\" " +
           bandAttrs + ">\n" + objects +
           "</TfrxMasterData>\n"
           "</TfrxReportPage>\n"
           "</TfrxReport>\n";
}

QByteArray memo(const QByteArray& text, const QByteArray& attrs = {})
{
    return "<TfrxMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"20\" " + attrs + " Text=\"" +
           text + "\"/>\n";
}

QByteArray repeat(const QByteArray& s, int n)
{
    return s.repeated(n);
}

// Loads, prepares and exports; returns the error text, or empty when the report printed.
QString printOrError(const QByteArray& data, QString* pdfText = nullptr)
{
    Report r;
    try {
        r.loadFromData(data, kFile);
        r.prepare();
        const QString pdf = reporttest::exportPdf(r, QStringLiteral("robust.pdf"));
        if (pdfText)
            *pdfText = reporttest::pdfText(pdf);
    } catch (const ReportError& e) {
        return e.message();
    }
    return {};
}

} // namespace

// Templates the engine must refuse: the error names the file and says why.
TEST(ReportRobustness, BrokenTemplatesEndInAnErrorNamingFileAndReason)
{
    const QByteArray good = templateWith(memo("ahoj"));
    // PropData whose lists open 100000 times without closing.
    const QByteArray deepPropData = "<TfrxReport PropData=\"084461746173657473" + repeat("01", 100000) + "\"/>";
    const struct
    {
        const char* what;
        QByteArray data;
        const char* reason;
    } cases[] = {
        {"truncated", good.left(good.indexOf("</TfrxMasterData>")), "neúplný"},
        {"cut in the middle", good.left(good.size() / 2), "neočekávaný konec"},
        {"cut inside a tag", good.left(good.indexOf("Text=") + 8), "neukončená hodnota"},
        {"elements nested 100000 deep",
         "<TfrxReport>" + repeat("<TfrxMemoView>", 100000) + repeat("</TfrxMemoView>", 100000) + "</TfrxReport>",
         "hlouběji"},
        {"PropData lists nested 100000 deep", deepPropData, "PropData"},
        {"PropData cut short", "<TfrxReport PropData=\"0844617461736574730106FF41\"/>", "PropData"},
        {"brackets nested 100000 deep", templateWith(memo("[" + repeat("(", 100000) + "1" + repeat(")", 100000) + "]")),
         "hlouběji"},
        {"unary minus 100000 times", templateWith(memo("[" + repeat("-", 100000) + "1]")), "hlouběji"},
        {"a chain of 100000 additions", templateWith(memo("[1" + repeat("+1", 100000) + "]")), "hlouběji"},
        {"not a template", "PK\x03\x04 binary", "neobsahuje"},
    };
    for (const auto& c : cases) {
        const QString error = printOrError(c.data);
        EXPECT_TRUE(error.contains(kFile)) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.what << ": " << error.toStdString();
    }
}

// Variables that name one another in a long chain nest just as deeply.
TEST(ReportRobustness, ChainOfVariablesEndsInAnError)
{
    QByteArray vars;
    for (int i = 0; i < 5000; ++i)
        vars += "<item Name=\"v" + QByteArray::number(i) + "\" Value=\"v" + QByteArray::number(i + 1) + " + 1\"/>";
    vars += "<item Name=\"v5000\" Value=\"1\"/>";
    QByteArray data = templateWith(memo("[v0]"));
    data.replace("<TfrxReportPage", "<Variables>" + vars + "</Variables><TfrxReportPage");
    const QString error = printOrError(data);
    EXPECT_TRUE(error.contains(kFile) && error.contains(QStringLiteral("hlouběji"))) << error.toStdString();
}

// Arithmetic that traps in the processor or has no value prints as an empty field.
TEST(ReportRobustness, IntegerOverflowAndDivisionByZeroPrintWithoutCrashing)
{
    QString text;
    const QString error =
        printOrError(templateWith(memo("A[(-9223372036854775808) mod -1]B[5 mod 0]C[5 div 0]D[1/0]E[IntToStr(1e300)]F"
                                       "[Copy('abc', -1e300, 1e300)]G[(-9223372036854775808) div -1]H")),
                     &text);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("A0BCDE9223372036854775807FabcG9"))) << text.toStdString();
}

// Absurd fonts, geometry and paper are clamped: the report prints what it can.
TEST(ReportRobustness, AbsurdFontsAndGeometryAreClampedAndPrint)
{
    const struct
    {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"font of two billion pixels",
         templateWith(memo("Obří", "ParentFont=\"False\" Font.Name=\"Arial\" Font.Height=\"-2147483648\""))},
        {"font of 100000 pixels",
         templateWith(memo("Obří písmo", "ParentFont=\"False\" Font.Name=\"Arial\" Font.Height=\"-100000\""))},
        {"font of 1e300 pixels", templateWith(memo("Obří", "ParentFont=\"False\" Font.Height=\"1e300\""))},
        {"memo a kilometre wide", templateWith(memo("Široký", "Width=\"1e300\" Height=\"-1e300\""))},
        {"paper of 1e9 mm", templateWith(memo("Papír"), "PaperWidth=\"1e9\" PaperHeight=\"-5\" LeftMargin=\"1e9\"")},
        {"band of NaN height", templateWith(memo("Pás"), {}, "Height=\"nan\" Stretched=\"True\"")},
        {"two billion rows asked for", templateWith(memo("Řádek"), {}, "RowCount=\"2147483647\"")},
        {"format width of 2^40", templateWith(memo("[Format('%1099511627776.1099511627776f', 1)]"))},
    };
    for (const auto& c : cases) {
        Report r;
        ASSERT_NO_THROW(r.loadFromData(c.data, kFile)) << c.what;
        ASSERT_NO_THROW(r.prepare()) << c.what;
        EXPECT_LE(r.pageCount(), 100000) << c.what;
        const QSizeF paper = r.pageSizeMm(0);
        EXPECT_TRUE(paper.width() >= 10 && paper.width() <= 2000 && paper.height() >= 10) << c.what;
        Report one; // only the first pages are exported: a 100000-page list would only take time
        one.loadFromData(QByteArray(c.data).replace("RowCount=\"2147483647\"", "RowCount=\"3\""), kFile);
        ASSERT_NO_THROW(reporttest::exportPdf(one, QStringLiteral("absurd.pdf"))) << c.what;
        EXPECT_FALSE(one.renderPage(0, 20).isNull()) << c.what;
    }
}

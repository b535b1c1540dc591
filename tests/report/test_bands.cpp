// Data bands nested master → detail → subdetail, each over its own dataset, and memos that
// take the height of their text. Checked on the exported PDF.
#include "reporttest.h"

#include "testenv.h"

#include <QHash>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

using report::Report;
using report::TableDataSource;

namespace {

QByteArray memo(const char* name, int top, const QByteArray& text, const QByteArray& attrs = {})
{
    return "<TfrxMemoView Name=\"" + QByteArray(name) + "\" Left=\"0\" Top=\"" + QByteArray::number(top) +
           "\" Width=\"700\" Height=\"18\" WordWrap=\"False\" " + attrs + " Text=\"" + text + "\"/>\n";
}

QByteArray band(const char* cls, const char* name, int top, const QByteArray& attrs, const QByteArray& objects,
                int height = 18)
{
    return "<" + QByteArray(cls) + " Name=\"" + name + "\" Top=\"" + QByteArray::number(top) + "\" Height=\"" +
           QByteArray::number(height) + "\" Width=\"718\" " + attrs + ">\n" + objects + "</" + cls + ">\n";
}

QByteArray page(const QByteArray& bands)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
           "<TfrxReport Version=\"6.0\"><Datasets><item DataSet=\"a\" DataSetName=\"Firmy\"/>"
           "<item DataSet=\"b\" DataSetName=\"Faktury\"/><item DataSet=\"c\" DataSetName=\"Doklady\"/></Datasets>\n"
           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
           "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n" +
           bands + "</TfrxReportPage></TfrxReport>\n";
}

// Firms → their invoices (by the detail band's Filter) → the invoices' documents (by a link the
// program sets). Band Tops are out of order on purpose: nesting follows Top, not file order.
QByteArray firmsTemplate(const QByteArray& masterAttrs = {}, const QByteArray& detailHeaderAttrs = {})
{
    return page(
        band("TfrxFooter", "Footer1", 300, {},
             memo("TotalAll", 0, "Celkem vše: [SUM(&lt;Faktury.&#34;CASTKA&#34;&gt;, DetailData1)]")) +
        band("TfrxHeader", "Header1", 20, {}, memo("Head1", 0, "Přehled firem")) +
        band("TfrxMasterData", "MasterData1", 40, "DataSet=\"a\" DataSetName=\"Firmy\" " + masterAttrs,
             memo("Firm", 0, "Firma [Firmy.&#34;NAZEV&#34;]")) +
        band("TfrxHeader", "Header2", 60, detailHeaderAttrs,
             memo("Head2", 0, "  Faktury firmy [Firmy.&#34;NAZEV&#34;]")) +
        band("TfrxDetailData", "DetailData1", 80,
             "DataSet=\"b\" DataSetName=\"Faktury\" PrintIfDetailEmpty=\"True\" "
             "Filter=\"&lt;Faktury.&#34;FIRMA&#34;&gt; = &lt;Firmy.&#34;ID&#34;&gt;\"",
             memo("Invoice", 0, "  Faktura [Faktury.&#34;CISLO&#34;] [Faktury.&#34;CASTKA&#34;] ([Line#])")) +
        band("TfrxSubdetailData", "SubdetailData1", 100, "DataSet=\"c\" DataSetName=\"Doklady\"",
             memo("Doc", 0,
                  "    Doklad [Doklady.&#34;NAZEV&#34;] k [Faktury.&#34;CISLO&#34;] firmy [Firmy.&#34;NAZEV&#34;]")) +
        band("TfrxFooter", "Footer3", 120, {}, memo("DocCount", 0, "    Dokladů: [COUNT(SubdetailData1)]")) +
        band("TfrxFooter", "Footer2", 140, {},
             memo("TotalFirm", 0,
                  "  Celkem firma [Firmy.&#34;NAZEV&#34;]: [SUM(&lt;Faktury.&#34;CASTKA&#34;&gt;, DetailData1)]")) +
        band("TfrxReportSummary", "ReportSummary1", 400, {}, memo("End", 0, "Konec")));
}

struct FirmsData
{
    TableDataSource firms{{"ID", "NAZEV"}};
    TableDataSource invoices{{"CISLO", "FIRMA", "CASTKA"}};
    TableDataSource docs{{"FAKTURA", "NAZEV"}};

    explicit FirmsData(int invoicesOfAlfa = 2)
    {
        firms.addRow({1, QStringLiteral("Alfa")});
        firms.addRow({2, QStringLiteral("Beta")}); // no invoices
        firms.addRow({3, QStringLiteral("Gama")});
        // Alfa's invoices F1, F3, F4 …; Gama's F2 has no documents
        invoices.addRow({QStringLiteral("F1"), 1, 100});
        invoices.addRow({QStringLiteral("F2"), 3, 50.5});
        for (int i = 2; i <= invoicesOfAlfa; ++i)
            invoices.addRow({QStringLiteral("F%1").arg(i + 1), 1.0, 25});
        docs.addRow({QStringLiteral("F1"), QStringLiteral("smlouva")});
        docs.addRow({QStringLiteral("F3"), QStringLiteral("dodací list")});
        docs.addRow({QStringLiteral("F1"), QStringLiteral("objednávka")});
    }

    void bind(Report& r) const
    {
        r.bindDataSource(QStringLiteral("Firmy"), &firms);
        r.bindDataSource(QStringLiteral("Faktury"), &invoices);
        r.bindDataSource(QStringLiteral("Doklady"), &docs);
        r.setRelation(QStringLiteral("Doklady"), QStringLiteral("Faktury"),
                      {{QStringLiteral("FAKTURA"), QStringLiteral("CISLO")}});
    }
};

// The non-empty lines of a PDF's text, trimmed of the layout's right padding.
QStringList pdfLines(const QString& pdf, int first = 0, int last = 0)
{
    QStringList lines;
    for (const QString& line : reporttest::pdfText(pdf, first, last).split(u'\n'))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

} // namespace

// Each firm prints with its own invoices, each invoice with its own documents; headers and
// footers of each level print around their records, with totals of that level; a firm without
// invoices prints only when its band says PrintIfDetailEmpty.
TEST(ReportBands, MasterDetailSubdetailPrintEachRecordWithItsOwn)
{
    const QStringList alfa{
        "Firma Alfa",
        "Faktury firmy Alfa",
        "Faktura F1 100 (1)",
        "Doklad smlouva k F1 firmy Alfa",
        "Doklad objednávka k F1 firmy Alfa",
        "Dokladů: 2",
        "Faktura F3 25 (2)",
        "Doklad dodací list k F3 firmy Alfa",
        "Dokladů: 1",
        "Celkem firma Alfa: 125",
    };
    const QStringList gama{
        "Firma Gama",
        "Faktury firmy Gama",
        "Faktura F2 50,5 (1)",
        "Celkem firma Gama: 50,5",
    };
    const struct
    {
        QByteArray masterAttrs;
        QStringList expected;
    } cases[] = {
        {{}, QStringList{"Přehled firem"} + alfa + gama + QStringList{"Celkem vše: 175,5", "Konec"}},
        {"PrintIfDetailEmpty=\"True\"", QStringList{"Přehled firem"} + alfa + QStringList{"Firma Beta"} + gama +
                                            QStringList{"Celkem vše: 175,5", "Konec"}},
    };
    reporttest::useCzechLocale();
    for (const auto& c : cases) {
        Report r;
        r.loadFromData(firmsTemplate(c.masterAttrs), QStringLiteral("firmy.fr3"));
        FirmsData data;
        data.bind(r);
        r.prepare();
        EXPECT_TRUE(r.unsupported().isEmpty()) << r.unsupported().join(u',').toStdString();
        const QString pdf = reporttest::exportPdf(r, QStringLiteral("firmy.pdf"));
        EXPECT_EQ(pdfLines(pdf), c.expected) << c.masterAttrs.toStdString();
    }
}

// A long detail list breaks the page: the detail header marked ReprintOnNewPage opens the next
// page again, still with its firm's record, and the firm's totals stay whole.
TEST(ReportBands, DetailHeaderRepeatsOnTheNextPageWithItsMastersRecord)
{
    reporttest::useCzechLocale();
    Report r;
    r.loadFromData(firmsTemplate({}, "ReprintOnNewPage=\"True\""), QStringLiteral("firmy.fr3"));
    FirmsData data(80); // Alfa: F1, F3 … F81
    data.bind(r);
    r.prepare();
    const QString pdf = reporttest::exportPdf(r, QStringLiteral("firmy-dlouhe.pdf"));
    const int pages = reporttest::pdfPages(pdf);
    ASSERT_GE(pages, 2);
    for (int p = 2; p <= pages; ++p) {
        const QStringList lines = pdfLines(pdf, p, p);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first() == "Faktury firmy Alfa" || lines.first() == "Faktury firmy Gama")
            << p << ": " << lines.first().toStdString();
    }
    const QStringList all = pdfLines(pdf);
    EXPECT_TRUE(all.contains("Faktura F81 25 (80)"));
    EXPECT_TRUE(all.contains(QStringLiteral("Celkem firma Alfa: %1").arg(100 + 79 * 25)));
    EXPECT_TRUE(all.contains("Celkem firma Gama: 50,5"));
    EXPECT_EQ(all.count("Přehled firem"), 1); // the master's header does not repeat
}

// KeepTogether moves a firm whose invoices would run over the page break to the next page whole;
// without it the firm starts where the last one ended.
TEST(ReportBands, KeepTogetherMovesAWholeRecordToTheNextPage)
{
    reporttest::useCzechLocale();
    for (const bool keep : {false, true}) {
        Report r;
        r.loadFromData(firmsTemplate(keep ? "KeepTogether=\"True\"" : ""), QStringLiteral("firmy.fr3"));
        FirmsData data(31); // Alfa's block takes about two thirds of the page
        for (int i = 0; i < 30; ++i)
            data.invoices.addRow({QStringLiteral("G%1").arg(i), 3, 10});
        data.bind(r);
        r.prepare();
        const QString pdf = reporttest::exportPdf(r, QStringLiteral("firmy-pohromade.pdf"));
        ASSERT_EQ(reporttest::pdfPages(pdf), 2);
        const QStringList first = pdfLines(pdf, 1, 1), second = pdfLines(pdf, 2, 2);
        EXPECT_EQ(first.contains("Firma Gama"), !keep);
        EXPECT_EQ(second.first() == "Firma Gama", keep) << second.first().toStdString();
        EXPECT_TRUE(second.contains("Celkem firma Gama: 350,5"));
        EXPECT_TRUE(second.contains(QStringLiteral("Celkem vše: %1").arg("1200,5")));
    }
}

// Nesting the engine cannot follow is named and the rest prints; a detail's faulty filter or a
// link to data nobody gave ends in an error naming the file.
TEST(ReportBands, MalformedNestingIsNamedOrFailsNamingTheFile)
{
    const QByteArray master = band("TfrxMasterData", "MasterData1", 100, "DataSet=\"a\" DataSetName=\"Firmy\"",
                                   memo("Firm", 0, "Firma [Firmy.&#34;NAZEV&#34;]"));
    const struct
    {
        const char* what;
        QByteArray bands;
        QString named; // named as not printed
        QString error; // or the error's reason
    } cases[] = {
        {"detail above any master",
         band("TfrxDetailData", "DetailData1", 20, "DataSet=\"b\" DataSetName=\"Faktury\"", memo("Inv", 0, "X")) +
             master,
         "DetailData1 (TfrxDetailData)",
         {}},
        {"subdetail above any master",
         band("TfrxSubdetailData", "Sub1", 20, {}, memo("Doc", 0, "X")) + master,
         "Sub1 (TfrxSubdetailData)",
         {}},
        {"detail of unknown data",
         master +
             band("TfrxDetailData", "DetailData1", 120, "DataSet=\"z\" DataSetName=\"Nikde\"", memo("Inv", 0, "X")),
         "DetailData1 (TfrxDetailData Nikde)",
         {}},
        {"filter that does not parse",
         master + band("TfrxDetailData", "DetailData1", 120, "DataSet=\"b\" DataSetName=\"Faktury\" Filter=\"(1 =\"",
                       memo("Inv", 0, "X")),
         {},
         "DetailData1"},
        {"nesting that multiplies past any real list",
         band("TfrxMasterData", "MasterData1", 100, "RowCount=\"100000\"", memo("M", 0, "X")) +
             band("TfrxDetailData", "DetailData1", 120, "RowCount=\"100000\" Visible=\"False\"", memo("D", 0, "Y")),
         {},
         "záznamů"},
        {"filter on an unknown field",
         master + band("TfrxDetailData", "DetailData1", 120,
                       "DataSet=\"b\" DataSetName=\"Faktury\" Filter=\"&lt;Faktury.&#34;NIC&#34;&gt; = 1\"",
                       memo("Inv", 0, "X")),
         {},
         "NIC"},
    };
    for (const auto& c : cases) {
        Report r;
        FirmsData data;
        data.bind(r);
        r.loadFromData(page(c.bands), QStringLiteral("C:/sablony/vnoreni.fr3"));
        try {
            r.prepare();
            const QString pdf = reporttest::exportPdf(r, QStringLiteral("vnoreni.pdf"));
            EXPECT_TRUE(c.error.isEmpty()) << c.what;
            EXPECT_EQ(r.unsupported(), QStringList{c.named}) << c.what;
            EXPECT_TRUE(pdfLines(pdf).contains("Firma Gama")) << c.what;
        } catch (const report::ReportError& e) {
            EXPECT_FALSE(c.error.isEmpty()) << c.what << ": " << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("vnoreni.fr3")) && e.message().contains(c.error))
                << c.what << ": " << e.message().toStdString();
        }
    }
    // A link the program sets to data it did not give, or by a field the data lacks.
    const QList<QPair<QString, QList<QPair<QString, QString>>>> links{
        {QStringLiteral("Nikde"), {{QStringLiteral("FAKTURA"), QStringLiteral("CISLO")}}},
        {QStringLiteral("Faktury"), {{QStringLiteral("FAKTURA"), QStringLiteral("NIC")}}},
    };
    for (const auto& [masterAlias, fields] : links) {
        Report r;
        FirmsData data;
        data.bind(r);
        r.setRelation(QStringLiteral("Doklady"), masterAlias, fields);
        r.loadFromData(firmsTemplate(), QStringLiteral("C:/sablony/vnoreni.fr3"));
        try {
            r.prepare();
            ADD_FAILURE() << masterAlias.toStdString();
        } catch (const report::ReportError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("vnoreni.fr3")) &&
                        e.message().contains(QStringLiteral("Doklady")))
                << e.message().toStdString();
        }
    }
}

// Where pdftotext finds each word first: its top in pixels at 96 dpi from the paper's corner.
QHash<QString, double> wordTops(const QString& pdf)
{
    QString html;
    EXPECT_EQ(testenv::run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}, &html), 0);
    static const QRegularExpression word(QStringLiteral("<word xMin=\"[^\"]*\" yMin=\"([^\"]*)\"[^>]*>([^<]*)</word>"));
    QHash<QString, double> tops;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (!tops.contains(m.captured(2)))
            tops.insert(m.captured(2), m.captured(1).toDouble() * 96 / 72);
    }
    return tops;
}

// A memo with StretchMode smActualHeight in a stretched band is as high as its text: a short
// text shrinks it and its band below the designed 100 px, a long one grows both.
TEST(ReportBands, ActualHeightMemoShrinksAndGrowsWithItsText)
{
    const QByteArray tpl =
        page(band("TfrxMasterData", "MasterData1", 20, "DataSet=\"a\" DataSetName=\"Firmy\" Stretched=\"True\"",
                  "<TfrxMemoView Name=\"Text\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"100\" "
                  "StretchMode=\"smActualHeight\" Color=\"16711680\" Text=\"[Firmy.&#34;NAZEV&#34;]\"/>\n",
                  100));
    TableDataSource firms({"ID", "NAZEV"});
    firms.addRow({1, QStringLiteral("krátký")});
    QString longText;
    for (int w = 1; w <= 40; ++w)
        longText += QStringLiteral("slovo%1 ").arg(w);
    firms.addRow({2, longText.trimmed()});
    firms.addRow({3, QStringLiteral("konec")});
    Report r;
    r.loadFromData(tpl, QStringLiteral("vyska.fr3"));
    r.bindDataSource(QStringLiteral("Firmy"), &firms);
    r.prepare();
    const QString pdf = reporttest::exportPdf(r, QStringLiteral("vyska.pdf"));
    const QHash<QString, double> top = wordTops(pdf);
    ASSERT_TRUE(top.contains("krátký") && top.contains("slovo1") && top.contains("slovo40") && top.contains("konec"));
    EXPECT_LT(top["slovo1"] - top["krátký"], 30) << "one line of text, not the designed 100 px";
    EXPECT_GT(top["slovo40"] - top["slovo1"], 100) << "the long text wraps past the designed height";
    EXPECT_LT(top["konec"] - top["slovo40"], 30) << "the next record follows the long text's last line";

    // The fill covers the text, not the designed height.
    const QImage img = reporttest::renderPdf(pdf, 96);
    ASSERT_FALSE(img.isNull());
    auto blue = [&](double y) {
        const QColor c = img.pixelColor(qRound(report::mm(10)) + 190, qRound(y));
        return c.blue() > 200 && c.red() < 80 && c.green() < 80;
    };
    EXPECT_TRUE(blue(top["konec"] + 5));
    EXPECT_FALSE(blue(top["konec"] + 40));
    EXPECT_TRUE(blue(top["slovo40"] - 60));
}

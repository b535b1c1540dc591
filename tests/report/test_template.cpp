// Reading and writing .fr3 templates: the version 4 form, errors, the version 5+ form.
#include "report/fr3.h"

#include "reporttest.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using report::Report;

namespace {

// Builds the path of a checked-in fixture under the source tree's tests/report/fixtures directory;
// the name is taken as Latin-1.
QString fixture(const char* name)
{
    return testenv::sourceDir() + QStringLiteral("/tests/report/fixtures/") + QLatin1String(name);
}

// Writes the bytes to a file in the temporary directory and returns its path. A failed open is
// recorded as a test failure, but the path is still returned. The QFile is closed as it goes out
// of scope, so the bytes are on disk before the caller reads them.
QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = testenv::tmpDir() + u'/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Strict XML check of a saved template: well-formed UTF-8 in the version 5+ form.
void expectWellFormed5(const QByteArray& xml)
{
    // The declaration is compared byte for byte, so the saved form must use this exact text:
    // lowercase utf-8, double quotes and standalone="no".
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"));
    QXmlStreamReader reader(xml);
    // QXmlStreamReader finds an error only when it reaches it, so the whole document is read
    // before hasError is checked.
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << " at line " << reader.lineNumber();
}

} // namespace

TEST(ReportTemplate, Version4FileReadsWithPropDataCp1250AndCommaFloats)
{
    reporttest::useCzechLocale();
    Report r;
    ASSERT_TRUE(r.loadFromFile(fixture("v4.fr3")));
    const report::Design& d = r.design();
    ASSERT_EQ(d.datasets.size(), 1);
    EXPECT_EQ(d.datasets[0].dataSetName, QStringLiteral("frxDBDataset1"));
    ASSERT_EQ(d.variables.size(), 2);
    EXPECT_TRUE(d.variables[0].isCategory());
    // This value is read from the cp1250-encoded PropData, so it checks the decoding of the old
    // binary form.
    EXPECT_EQ(d.variables[1].value, QStringLiteral("'Žluťoučký kůň'")); // cp1250 in PropData

    const report::Band* band = d.findBand(QStringLiteral("MasterData1"));
    ASSERT_NE(band, nullptr);
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so a decimal read as its integer
    // part alone would fail here.
    EXPECT_DOUBLE_EQ(band->height, 22.67718);
    const report::ReportObject* memo1 = r.findObject(QStringLiteral("Memo1"));
    ASSERT_NE(memo1, nullptr);
    EXPECT_DOUBLE_EQ(memo1->left, 3.77953);
    EXPECT_DOUBLE_EQ(memo1->top, 1.5);
    EXPECT_EQ(memo1->font.name, QStringLiteral("Tahoma"));
    EXPECT_EQ(memo1->font.height, -16);
    EXPECT_EQ(memo1->font.style, 1);
    EXPECT_EQ(memo1->hAlign, report::HAlign::Right);
    EXPECT_EQ(memo1->displayFormat.formatStr, QStringLiteral("#,##0.00 Kč")); // cp1250 attribute
    // extra keeps attributes that have no field of their own as name/value pairs; this checks that
    // the cp1250 text in such an attribute is decoded as well.
    EXPECT_TRUE(memo1->extra.contains({QStringLiteral("Hint"), QStringLiteral("Částka faktury")}));
    const report::ReportObject* memo2 = r.findObject(QStringLiteral("Memo2"));
    ASSERT_NE(memo2, nullptr);
    EXPECT_DOUBLE_EQ(memo2->frame.width, 0.5);
    EXPECT_EQ(memo2->frame.typ, 15);
    EXPECT_EQ(memo2->color, QColor(192, 192, 192));

    // One column, CASTKA, and one row. It is bound under the dataset name read at the top of this
    // test, so the band's memo finds its value.
    report::TableDataSource data({"CASTKA"});
    data.addRow({1234.5});
    r.bindDataSource(QStringLiteral("frxDBDataset1"), &data);
    r.prepare();
    // The first text is the formatted amount. The second keeps its line break and tab unchanged
    // through prepare.
    const QStringList expected{QStringLiteral("1\u00A0234,50 Kč"), QStringLiteral("Firma: Žluťoučký kůň\nŘádek\t2")};
    EXPECT_EQ(r.pageTexts(0), expected);

    // Saved in the version 5+ form it reads back to the same report, byte for byte on a second save.
    const QByteArray saved = r.saveToData();
    // The first save cannot be compared with the version 4 source, so it is checked by content. A
    // second save from the reloaded report must then match it exactly, which shows that loading
    // and saving the new form changes nothing.
    expectWellFormed5(saved);
    EXPECT_TRUE(saved.contains("<Datasets>"));
    EXPECT_TRUE(saved.contains("<item Name=\"firma\" Value=\"'Žluťoučký kůň'\"/>"));
    // Variables must be written as plain item elements in UTF-8, with no PropData left over from
    // the old form.
    EXPECT_FALSE(saved.contains("PropData"));
    Report again;
    again.loadFromData(saved, QStringLiteral("saved.fr3"));
    EXPECT_EQ(again.saveToData(), saved);
    // The same local data source serves both reports and stays alive until the end of the test.
    again.bindDataSource(QStringLiteral("frxDBDataset1"), &data);
    again.prepare();
    EXPECT_EQ(again.pageTexts(0), expected);
}

TEST(ReportTemplate, MissingFileIsAnEmptyReportWithOneBlankPage)
{
    Report r;
    r.design().addPage();
    r.setVariable(QStringLiteral("firma"), QStringLiteral("'x'"));
    // A missing file makes loadFromFile return false instead of throwing. It also clears the page
    // and the variable set up before the call.
    EXPECT_FALSE(r.loadFromFile(testenv::tmpDir() + QStringLiteral("/neni.fr3")));
    EXPECT_TRUE(r.design().pages.empty());
    EXPECT_TRUE(r.design().variables.isEmpty());
    r.setVariable(QStringLiteral("firma"), QStringLiteral("''")); // as the program does after loading
    const QString pdf = reporttest::exportPdf(r, QStringLiteral("empty.pdf"));
    // Even with no pages in the design, the PDF export produces exactly one page, with no text on
    // it.
    EXPECT_EQ(reporttest::pdfPages(pdf), 1);
    EXPECT_EQ(reporttest::pdfText(pdf).trimmed(), QString());
}

TEST(ReportTemplate, UnreadableTemplatesFailNamingTheFileAndTheReason)
{
    struct Case
    {
        const char* file;
        QByteArray bytes;
        const char* reason;
    };
    // A real template read whole, so that shortened copies of it can be built below.
    QFile seznam(testenv::sourceDir() + QStringLiteral("/templates/seznam.fr3"));
    ASSERT_TRUE(seznam.open(QIODevice::ReadOnly));
    const QByteArray whole = seznam.readAll();
    // Each reason is a substring of the Czech error message that must appear in it.
    const Case cases[] = {
        {"binary.fr3", QByteArray("\x00\x01\x02\xff\xfe binary", 12), "soubor neobsahuje XML šablonu sestavy"},
        {"html.fr3", "<html><body/></html>", "kořenový prvek je „html“ místo TfrxReport"},
        {"truncated.fr3", whole.left(whole.size() / 2), "ve značce"},
        {"cut.fr3", whole.left(whole.indexOf("</TfrxReportPage>")), "soubor je neúplný (chybí </TfrxReport>)"},
        {"propdata.fr3", "<TfrxReport PropData=\"08446174617365747301\"/>", "PropData"},
        {"propdata-hex.fr3", "<TfrxReport PropData=\"xyz\"/>", "PropData"},
        // names no XML reader takes: they could not be written back
        {"attribute.fr3", "<TfrxReport \xFF/>", "chybný název atributu „\\xff“"},
        {"attribute-quote.fr3", "<TfrxReport a\"b=\"1\"/>", "chybný název atributu „a\"b“"},
        {"element.fr3", "<TfrxReport><Tfrx&View/></TfrxReport>", "chybný název prvku „Tfrx&View“"},
        {"element-digit.fr3", "<TfrxReport><1View/></TfrxReport>", "chybný název prvku „1View“"},
    };
    // Every case must throw ReportError, and the message must name both the full path and the
    // reason. If loadFromFile returns at all, whatever it returns, the case fails.
    for (const Case& c : cases) {
        const QString path = writeFile(QLatin1String(c.file), c.bytes);
        Report r;
        try {
            r.loadFromFile(path);
            ADD_FAILURE() << c.file << " was read";
        } catch (const report::ReportError& e) {
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
        }
    }
    // The directory is given the .fr3 extension, so only its being a directory can cause the
    // rejection. The message must say "adresář" (directory).
    const QString dir = testenv::tmpDir() + QStringLiteral("/adresar.fr3");
    QDir().mkpath(dir);
    Report r;
    try {
        r.loadFromFile(dir);
        ADD_FAILURE() << "a directory was read";
    } catch (const report::ReportError& e) {
        EXPECT_TRUE(e.message().contains(dir) && e.message().contains(QStringLiteral("adresář")))
            << e.message().toStdString();
    }
}

TEST(ReportTemplate, WritingToAnUnwritablePlaceFailsNamingTheFile)
{
    Report r;
    // Both paths lie under a directory that does not exist, so neither file can be created. The
    // extension decides whether the PDF export or the template save is tried; each must throw with
    // the path in its message.
    for (const char* name : {"/neni/adresar/x.fr3", "/neni/adresar/x.pdf"}) {
        const QString path = testenv::tmpDir() + QLatin1String(name);
        try {
            if (path.endsWith(QLatin1String(".pdf")))
                r.exportPdf(path);
            else
                r.saveToFile(path);
            ADD_FAILURE() << "written: " << name;
        } catch (const report::ReportError& e) {
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        }
    }
}

// Characters XML cannot hold (control characters, lone surrogates, references to them) are
// left out when a template is read; the rest, a tab and line breaks included, writes back as
// well-formed XML that reads to the same design.
TEST(ReportTemplate, TextsKeepOnlyWhatXmlCanHoldAndWriteBackTheSame)
{
    // The input is not well-formed: a raw control byte and references to characters XML cannot
    // hold sit in both an attribute and the memo text. It must still load, with those characters
    // dropped.
    const QByteArray tpl = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
                           "<TfrxReport Version=\"6.0\" Poznamka=\"a&#1;b\x02"
                           "c&#xD800;d&#0;e\">\n"
                           "<TfrxReportPage Name=\"Page1\"><TfrxReportTitle Name=\"T\" Height=\"40\" Width=\"700\">"
                           "<TfrxMemoView Name=\"M\" Width=\"300\" Height=\"20\" Rotation=\"450\" "
                           "Text=\"x&#11;y\x1F\tz&#13;&#10;&#x1F600;\"/>"
                           "</TfrxReportTitle></TfrxReportPage></TfrxReport>\n";
    Report r;
    r.loadFromData(tpl, QStringLiteral("znaky.fr3"));
    const report::ReportObject* memo = r.findObject(QStringLiteral("M"));
    ASSERT_NE(memo, nullptr);
    // The tab and the CR LF pair are kept, and the character outside the BMP is kept as a
    // surrogate pair in the QString.
    EXPECT_EQ(memo->text, QStringLiteral("xy\tz\r\n") + QString::fromUcs4(U"\U0001F600"));
    // A rotation of 450 is read as 450 - 360 = 90.
    EXPECT_EQ(memo->rotation, 90);
    const QByteArray written = r.saveToData();
    expectWellFormed5(written);
    // The attribute unknown to the reader is kept and written back, now holding only the
    // characters that survived.
    EXPECT_TRUE(written.contains("Poznamka=\"abcde\"")) << written.toStdString();
    EXPECT_TRUE(written.contains("Rotation=\"90\"")) << written.toStdString();
    Report again;
    again.loadFromData(written, QStringLiteral("znaky2.fr3"));
    EXPECT_EQ(again.findObject(QStringLiteral("M"))->text, memo->text);
    EXPECT_EQ(again.saveToData(), written);
}

// A bounded, deterministic mutation loop over the template reader and the expression parser:
// every mutated input must either print or end in a ReportError, never crash or hang.
// Inputs that once crashed are kept in fixtures/fuzz and run first.
#include "reporttest.h"
#include "testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <random>

using report::Report;

namespace {

QString fuzzDir()
{
    return testenv::sourceDir() + QStringLiteral("/tests/report/fixtures/fuzz/");
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Pieces that reach the reader's and the parser's corners: nesting, numbers at the limits,
// entities, PropData codes, operators that trap.
const char* const kTokens[] = {
    "<",
    ">",
    "</",
    "/>",
    "\"",
    "'",
    "[",
    "]",
    "(",
    ")",
    "&#",
    "&#34;",
    "&#0;",
    "&#x110000;",
    "PropData=\"",
    "0101010101",
    "FFFFFFFF",
    "12",
    "0E",
    " div -1",
    " mod 0",
    "/0",
    "(-9223372036854775808)",
    "1e308",
    "nan",
    "-2147483648",
    "99999999999",
    "#n",
    "#d",
    "#b",
    "<frxDBDataset1.\"",
    "Font.Height=\"",
    "RowCount=\"",
    "Child=\"",
    "StartNewPage=\"True\"",
    "Stretched=\"True\"",
    "<TfrxDetailData ",
    "<TfrxSubdetailData ",
    "Filter=\"",
    "KeepTogether=\"True\"",
    "smActualHeight",
    "%999999999d",
    "IIF(",
    "SUM(",
    "Copy(",
    "[rfReplaceAll, rfIgnoreCase]",
    " in [",
    "#$",
    "#13#10",
    ",",
    "\xC3",
    "\xFF",
    "\r\n",
    "\t",
};

// One mutation of data: a byte changed, a token inserted, a piece repeated or removed, a cut.
QByteArray mutate(QByteArray data, std::mt19937& random)
{
    auto pick = [&](int n) { return n <= 0 ? 0 : static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int edits = 1 + pick(4);
    for (int e = 0; e < edits; ++e) {
        const int at = pick(static_cast<int>(data.size()) + 1);
        switch (pick(6)) {
        case 0:
            if (!data.isEmpty())
                data[std::min(at, static_cast<int>(data.size()) - 1)] = static_cast<char>(random());
            break;
        case 1:
        case 2:
            data.insert(at, kTokens[pick(static_cast<int>(std::size(kTokens)))]);
            break;
        case 3: { // a piece repeated: nesting and long lists
            const int len = 1 + pick(40);
            const QByteArray piece = data.mid(at, len);
            data.insert(at, piece.repeated(1 + pick(300)));
            break;
        }
        case 4:
            data.remove(at, 1 + pick(30));
            break;
        default:
            data.truncate(at);
            break;
        }
    }
    return data;
}

// Reads, prepares and paints one page small; only ReportError may come out. What was read must
// also write a template that reads back and writes the same.
void runTemplate(const QByteArray& data, const report::TableDataSource& rows)
{
    Report r;
    bool read = false;
    try {
        r.loadFromData(data, QStringLiteral("fuzz.fr3"));
        read = true;
        r.bindDataSource(QStringLiteral("frxDBDataset1"), &rows);
        r.prepare();
        r.pageTexts(0);
        r.renderPage(0, 8);
    } catch (const report::ReportError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("fuzz.fr3"))) << e.message().toStdString();
    }
    if (!read)
        return;
    // what was read writes a template that reads back and writes the same again
    const QByteArray written = r.saveToData();
    Report again;
    try {
        again.loadFromData(written, QStringLiteral("again.fr3"));
    } catch (const report::ReportError& e) {
        ADD_FAILURE() << "a written template does not read back: " << e.message().toStdString();
        return;
    }
    EXPECT_EQ(again.saveToData(), written);
}

report::TableDataSource sampleRows()
{
    report::TableDataSource rows({"CISLO", "CASTKA", "DRUH", "DATUM"});
    rows.addRow({QStringLiteral("FV-1"), 1234.5, QStringLiteral("FP"), QDate(2024, 3, 5)});
    rows.addRow({QStringLiteral("FV-2"), -0.5, QStringLiteral("FV"), QDate(2024, 3, 6)});
    return rows;
}

} // namespace

TEST(ReportFuzz, MutatedTemplatesPrintOrFailCleanly)
{
    const report::TableDataSource rows = sampleRows();
    QList<QByteArray> seeds;
    const QDir dir(fuzzDir());
    for (const QString& name : dir.entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name)) {
        seeds << readFile(dir.filePath(name));
        runTemplate(seeds.back(), rows); // seeds and kept crash cases first, as they are
    }
    ASSERT_GE(seeds.size(), 2);
    std::mt19937 random(20240305);
    for (int i = 0; i < 3000; ++i) {
        const QByteArray input = mutate(seeds[static_cast<int>(random() % seeds.size())], random);
        SCOPED_TRACE(testing::Message() << "iteration " << i);
        runTemplate(input, rows);
        if (HasFatalFailure())
            return;
    }
}

TEST(ReportFuzz, MutatedExpressionsEvaluateOrFailCleanly)
{
    const report::TableDataSource rows = sampleRows();
    const QList<QByteArray> seeds = readFile(fuzzDir() + QStringLiteral("expressions.txt")).split('\n');
    std::mt19937 random(7);
    Report r;
    r.bindDataSource(QStringLiteral("frxDBDataset1"), &rows);
    for (int i = 0; i < 20000; ++i) {
        const QByteArray& seed = seeds[static_cast<int>(random() % seeds.size())];
        const QByteArray expression = i < seeds.size() ? seeds[i] : mutate(seed, random);
        reporttest::oneMemoDesign(r.design(), u'[' + QString::fromUtf8(expression) + u']');
        try {
            r.prepare();
            r.pageTexts(0);
        } catch (const report::ReportError&) {
        }
    }
}

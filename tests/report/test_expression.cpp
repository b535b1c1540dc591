// Memo texts: [...] expressions, references, functions, format tags and brackets.
#include "reporttest.h"

#include <gtest/gtest.h>

namespace {

// One data row and the variables the expressions may read.
struct ExprFixture
{
    // One Report is reused for every case: each expand call rebuilds its design, sets the
    // variables again and binds the data again before preparing.
    report::Report report;
    // A single row, with ZAPLACENO left as a null QVariant so that the cases can check that null
    // counts as zero in arithmetic: 1234.5 − null prints 1234,5.
    report::TableDataSource data{{"CASTKA", "ZAPLACENO", "DRUH", "NAZEV", "DATUM"}};

    ExprFixture()
    {
        data.addRow({1234.5, QVariant(), QStringLiteral("FP"), QStringLiteral("Alfa s.r.o."), QDate(2024, 3, 5)});
    }

    // The text the memo prints; a ReportError's message when the report cannot be prepared.
    QString expand(const QString& text)
    {
        // The design becomes the one memo whose name, Memo1, the fault messages must contain, and
        // whose text is read back below as page 0's first text.
        reporttest::oneMemoDesign(report.design(), text);
        // Variables hold expression source, not values: quoted wraps O'Brien so its apostrophe
        // survives parsing, prazdna is the expression '' (an empty text), spatna keeps a bare
        // apostrophe so the parse fails, and dvojnasobek is evaluated where it is used, giving
        // 1234.5 * 2 = 2469.
        report.setVariable(QStringLiteral("firma"), report::Report::quoted(QStringLiteral("O'Brien")));
        report.setVariable(QStringLiteral("prazdna"), QStringLiteral("''"));
        report.setVariable(QStringLiteral("spatna"), QStringLiteral("'O'Brien'"));
        report.setVariable(QStringLiteral("dvojnasobek"), QStringLiteral("<frxDBDataset1.\"CASTKA\"> * 2"));
        report.bindDataSource(QStringLiteral("frxDBDataset1"), &data);
        try {
            // prepare throws ReportError for a faulty expression; turning it into an "ERROR: "
            // text lets both tables compare plain strings.
            report.prepare();
        } catch (const report::ReportError& e) {
            return QStringLiteral("ERROR: ") + e.message();
        }
        const QStringList texts = report.pageTexts(0);
        // value(0) gives an empty QString when the page has no text, which is what the empty-text
        // case expects.
        return texts.value(0);
    }
};

} // namespace

TEST(ReportExpression, MemoTextsExpandAsInTheTable)
{
    reporttest::useCzechLocale();
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // Some expectations are easy to misread: Round sends halves to the even neighbour (2.5 → 2,
    // 3.5 → 4); and and or act bitwise on integers (6 and 3 = 2, 3 or 4 = 7); div truncates (7 div
    // 2 = 3) while / yields 3,5; an impossible EncodeDate(2023, 2, 29) prints nothing.
    const Case cases[] = {
        // references, bare and in angle brackets; a text around them stays
        {"[<frxDBDataset1.\"CASTKA\">]", "1234,5"},
        {"[frxDBDataset1.\"castka\"]", "1234,5"},
        {"Firma: [<firma>], [firma]!", "Firma: O'Brien, O'Brien!"},
        {"[prazdna]|", "|"},
        {"[dvojnasobek]", "2469"},
        {"[<frxDBDataset1.\"NAZEV\"> + ' / ' + <frxDBDataset1.\"DRUH\">]", "Alfa s.r.o. / FP"},
        // null counts as zero in arithmetic
        {"[<frxDBDataset1.\"CASTKA\"> - <frxDBDataset1.\"ZAPLACENO\">]", "1234,5"},
        {"[-<frxDBDataset1.\"CASTKA\">]", "-1234,5"},
        // operators and Pascal precedence
        {"[1 + 2 * 3] [(1 + 2) * 3] [7 div 2] [7 mod 2] [7 / 2]", "7 9 3 1 3,5"},
        {"[1 + 2 = 3] [2 < 1] [3 or 4] [6 and 3] [1 < 2 and 3]", "True False 7 2 True"},
        {"[not (1 > 2)] [1 <> 1] ['a' < 'b'] [<frxDBDataset1.\"CASTKA\"><2000]", "True False True True"},
        // after an operator word '<' opens a reference: "6 and <x>" is 6 and 1234
        {"[6 and <frxDBDataset1.\"CASTKA\">] [not <frxDBDataset1.\"CASTKA\"> > 0]", "2 False"},
        // functions
        {"[IIF(<frxDBDataset1.\"DRUH\"> <> 'FP', 'vydaná', 'přijatá')]", "přijatá"},
        {"[Copy('abcdef', 2, 3)] [UpperCase(Trim('  ab '))] [IntToStr(42)]", "bcd AB 42"},
        {"[Round(2.5)] [Round(3.5)] [Round(-2.6)]", "2 4 -3"},
        {"[FormatFloat('#,##0.00', <frxDBDataset1.\"CASTKA\">)]", "1\u00A0234,50"},
        {"[FormatDateTime('dd.mm.yyyy', <frxDBDataset1.\"DATUM\">)]", "05.03.2024"},
        // the everyday library: dates, numbers, texts
        {"[DayOf(<frxDBDataset1.\"DATUM\">)].[MonthOf(<frxDBDataset1.\"DATUM\">)].[YearOf(<frxDBDataset1.\"DATUM\">)]",
         "5.3.2024"},
        {"[FormatDateTime('d.m.yyyy', IncDay(<frxDBDataset1.\"DATUM\">, 27))] "
         "[FormatDateTime('d.m.yyyy', IncMonth(<frxDBDataset1.\"DATUM\">, -3))]",
         "1.4.2024 5.12.2023"},
        {"[DateTimeToStr(<frxDBDataset1.\"DATUM\">)]", "05.03.2024 00:00:00"},
        {"[YearOf(Now) = YearOf(Date)] [Length(DateToStr(Now))]", "True 10"},
        {"[NameCase('jan NOVÁK-svoboda')] [StringReplace('a-b-c', '-', '/')] [StringReplace('ab', '', 'x')]",
         "Jan Novák-Svoboda a/b/c ab"},
        {"[Pos('c', 'abc')] [Length('Žluť')] [LowerCase('ŽLUŤ')] [Trunc(-2.7)] [Frac(2.25)] [Abs(-3)]",
         "3 4 žluť -2 0,25 3"},
        {"[Min(3, 2)] [Max('a', 'b')] [StrToInt('42') + 1] [StrToFloat('1,5') * 2] [FloatToStr(0.5)]", "2 b 43 3 0,5"},
        {"[Format('%.1f', 2.25)] [Format('%d ks', 7)]", "2,3 7 ks"},
        // set literals: StringReplace's flags, Format's argument list, membership
        {"[StringReplace('a-b-c', '-', '/', [])] [StringReplace('a-b-c', '-', '/', [rfReplaceAll])]", "a/b-c a/b/c"},
        {"[StringReplace('Ab-aB-ab', 'ab', 'x', [rfReplaceAll, rfIgnoreCase])] "
         "[StringReplace('Ab-aB-ab', 'ab', 'x', [rfIgnoreCase])] [StringReplace('Ab-aB-ab', 'ab', 'x', "
         "[rfReplaceAll])]",
         "x-x-x x-aB-ab Ab-aB-x"},
        {"[StringReplace('ŽLUŤ kůň', 'žluť', 'modrý', [rfIgnoreCase])]", "modrý kůň"},
        {"[Format('%s: %d ks po %.2f', [<frxDBDataset1.\"DRUH\">, 7, 2.5])] [Format('%1:s-%0:s-%s', ['a', 'b'])]",
         "FP: 7 ks po 2,50 b-a-b"},
        {"[Format('%s|%s|', ['jen jeden'])] [Format('%-4s|%4d|', ['ab', 12])]", "jen jeden|| ab  |  12|"},
        {"[<frxDBDataset1.\"DRUH\"> in ['FV', 'FP']] [<frxDBDataset1.\"DRUH\"> in ['FV', 'OV']] [3 in []]",
         "True False False"},
        // Pos of an empty text is 0; Trim keeps a no-break space, drops control characters
        {"[Pos('', 'abc')] [Pos('x', 'abc')] [Pos('bc', 'abcbc')]", "0 0 2"},
        {"[Length(Trim(#9 + ' a ' + #13#10))] [Length(Trim(#160 + 'a'))]", "1 2"},
        // character constants join the texts next to them, as in Pascal
        {"[Length('a'#13#10'b')] [Length(#$41#66)] [#65'B'#67]", "4 2 ABC"},
        // the rest of the designer's everyday library
        {"[DayOfWeek(<frxDBDataset1.\"DATUM\">)] [DaysInMonth(EncodeDate(2024, 2, 10))] [IsLeapYear(2100)] "
         "[FormatDateTime('d.m.yyyy', StrToDate('29.2.2024'))] [EncodeDate(2023, 2, 29)]|",
         "3 29 False 29.2.2024 |"},
        {"[CompareText('ŽLUŤ', 'žluť')] [CompareText('a', 'B')] [Chr(65)][Ord('A')] [Sqrt(2.25)] [VarToStr(1.5)]",
         "0 -1 A65 1,5 1,5"},
        {"[ValidInt(' 12')] [ValidInt('1,5')] [ValidFloat('1,5')] [ValidFloat('x')] [ValidDate('31.4.2024')]",
         "True False True False False"},
        {"[Copy('abc', 0, 2)] [Copy('abc', 3, 100)] [Copy('abc', 4, 1)]|[Copy('abc', 2, -1)]|", "ab c ||"},
        // format tags
        {"Částka: [<frxDBDataset1.\"CASTKA\"> #n%2.2n] Kč", "Částka: 1\u00A0234,50 Kč"},
        {"[<frxDBDataset1.\"CASTKA\"> #n### ### ##0]", "1 235"},
        {"[<frxDBDataset1.\"DATUM\"> #ddd.mm.yyyy]", "05.03.2024"},
        {"[1 = 1 #bne,ano] [1 = 2 #bne,ano]", "ano ne"},
        // brackets: nested ones are sub-expressions, quoted ones are text, unmatched ones print
        {"[IIF([<frxDBDataset1.\"CASTKA\"> > 1000], 'velká', 'malá')]", "velká"},
        {"['it''s [not] a bracket']", "it's [not] a bracket"},
        {"a [unclosed", "a [unclosed"},
        {"[Page#] / [TotalPages#] [Line#]", "1 / 1 1"},
        {"", ""},
    };
    // The fixture is shared, so a case that left state behind in the reused Report would show up
    // as a wrong text in a later case.
    ExprFixture f;
    for (const Case& c : cases)
        EXPECT_EQ(f.expand(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << "text: " << c.text;
}

// Each faulty text must end in an error rather than print, and the message must name both the memo
// (Memo1) and the fault in Czech, quoting the offending piece.
TEST(ReportExpression, FaultyExpressionsNameTheObjectAndTheFault)
{
    reporttest::useCzechLocale();
    struct Case
    {
        const char* text;
        const char* fault;
    };
    // For spatna the stored text 'O'Brien' closes the string after O, so Brien is the unexpected
    // token; the message names the variable as well as the token.
    const Case cases[] = {
        {"[1 +]", "neúplný výraz"},
        {"[neznama]", "neznámý název „neznama“"},
        {"[<frxDBDataset1.\"NENI\">]", "neznámé pole frxDBDataset1.\"NENI\""},
        {"[Bogus(1)]", "neznámá funkce „Bogus“"},
        {"[StringReplace('a', 'a', 'b', [rfBogus])]", "neznámý název „rfBogus“"},
        {"[#99999999 + 'a']", "chybný znak „99999999“"},
        {"[Format('%d', [1 2])]", "chybí „]“"},
        {"[SUM(1, NeniPas)]", "neznámý pás „NeniPas“"},
        // a name with an apostrophe put into the variable unchanged ends the text early
        {"[spatna]", "proměnná „spatna“: nečekaný znak „Brien“"},
    };
    ExprFixture f;
    for (const Case& c : cases) {
        // expand returns the ReportError message prefixed with "ERROR: ", so success and failure
        // are told apart by that prefix.
        const QString result = f.expand(QString::fromUtf8(c.text));
        EXPECT_TRUE(result.startsWith(QLatin1String("ERROR: "))) << c.text;
        EXPECT_TRUE(result.contains(QLatin1String("Memo1"))) << result.toStdString();
        EXPECT_TRUE(result.contains(QString::fromUtf8(c.fault))) << result.toStdString();
    }
}

/*
 * Compiles report expression text into a tree of nodes in an ExprProgram and evaluates those nodes
 * against an EvalEnv. ExprParser reads tokens one ahead and descends by Pascal-like precedence:
 * relations and "in" lowest (expr), then + - or xor (simple), then * / div mod and (term), then
 * single operands (factor). Names go through the Resolver to fields, system values, program
 * values, variables (parsed in place from their own text) or flag constants, and each aggregate
 * call gets a slot from the Resolver. Children are always appended before their parent, so compile
 * returns the root's index and eval recurses down from it. Accumulator and compareValues serve
 * aggregates and comparisons.
 */
#include "report/expression.h"

#include "report/datasource.h"
#include "report/format.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace report {

using Op = ExprProgram::Op;
using Node = ExprProgram::Node;

namespace {

// System values: the kind is kept in Node.index of an Op::Sys node, and eval maps each onto a
// field of the EvalEnv.
enum Sys
{
    SysDate,
    SysTime,
    SysNow,
    SysPage,
    SysPageNo,
    SysTotalPages,
    SysLine,
    SysLineNo
};

struct SysName
{
    const char* name;
    Sys sys;
};
// Matched against the upper-cased name in reference(), after dotted field names but before program
// values and variables, so a value or variable called DATE or PAGE is never reached. PAGE and
// PAGE# both yield env.page; TOTALPAGES and TOTALPAGES# are the same value.
constexpr SysName kSysNames[] = {{"DATE", SysDate},
                                 {"TIME", SysTime},
                                 {"NOW", SysNow},
                                 {"PAGE", SysPage},
                                 {"PAGE#", SysPageNo},
                                 {"TOTALPAGES#", SysTotalPages},
                                 {"TOTALPAGES", SysTotalPages},
                                 {"LINE", SysLine},
                                 {"LINE#", SysLineNo}};

// Function kinds kept in Node.index of an Op::Call node. FnMin2 and FnMax2 have no table entry;
// call() picks them for MIN and MAX when those are not aggregates.
enum Func
{
    FnFormatFloat,
    FnFormatDateTime,
    FnIntToStr,
    FnRound,
    FnCopy,
    FnTrim,
    FnUpperCase,
    FnLowerCase,
    FnLength,
    FnFloatToStr,
    FnDateToStr,
    FnTimeToStr,
    FnStrToFloat,
    FnStrToInt,
    FnAbs,
    FnInt,
    FnFrac,
    FnTrunc,
    FnPos,
    FnMin2,
    FnMax2,
    FnFormat,
    FnDateTimeToStr,
    FnDayOf,
    FnMonthOf,
    FnYearOf,
    FnIncDay,
    FnIncMonth,
    FnNameCase,
    FnStringReplace,
    FnVarToStr,
    FnStrToDate,
    FnEncodeDate,
    FnDayOfWeek,
    FnDaysInMonth,
    FnIsLeapYear,
    FnCompareText,
    FnChr,
    FnOrd,
    FnSqrt,
    FnValidInt,
    FnValidFloat,
    FnValidDate
};
struct FuncName
{
    const char* name;
    Func func;
    int minArgs, maxArgs;
};
// minArgs and maxArgs are checked in call() once the arguments are parsed. INCMONTH takes 1 or 2
// (eval uses 1 for the missing step) and STRINGREPLACE 3 or 4 (the fourth is the flag set).
constexpr FuncName kFuncNames[] = {
    {"FORMATFLOAT", FnFormatFloat, 2, 2},
    {"FORMATDATETIME", FnFormatDateTime, 2, 2},
    {"INTTOSTR", FnIntToStr, 1, 1},
    {"ROUND", FnRound, 1, 1},
    {"COPY", FnCopy, 3, 3},
    {"TRIM", FnTrim, 1, 1},
    {"UPPERCASE", FnUpperCase, 1, 1},
    {"LOWERCASE", FnLowerCase, 1, 1},
    {"LENGTH", FnLength, 1, 1},
    {"FLOATTOSTR", FnFloatToStr, 1, 1},
    {"DATETOSTR", FnDateToStr, 1, 1},
    {"TIMETOSTR", FnTimeToStr, 1, 1},
    {"STRTOFLOAT", FnStrToFloat, 1, 1},
    {"STRTOINT", FnStrToInt, 1, 1},
    {"ABS", FnAbs, 1, 1},
    {"INT", FnInt, 1, 1},
    {"FRAC", FnFrac, 1, 1},
    {"TRUNC", FnTrunc, 1, 1},
    {"POS", FnPos, 2, 2},
    {"FORMAT", FnFormat, 2, 2},
    {"DATETIMETOSTR", FnDateTimeToStr, 1, 1},
    {"DAYOF", FnDayOf, 1, 1},
    {"MONTHOF", FnMonthOf, 1, 1},
    {"YEAROF", FnYearOf, 1, 1},
    {"INCDAY", FnIncDay, 2, 2},
    {"INCMONTH", FnIncMonth, 1, 2},
    {"NAMECASE", FnNameCase, 1, 1},
    {"STRINGREPLACE", FnStringReplace, 3, 4},
    {"VARTOSTR", FnVarToStr, 1, 1},
    {"STRTODATE", FnStrToDate, 1, 1},
    {"ENCODEDATE", FnEncodeDate, 3, 3},
    {"DAYOFWEEK", FnDayOfWeek, 1, 1},
    {"DAYSINMONTH", FnDaysInMonth, 1, 1},
    {"ISLEAPYEAR", FnIsLeapYear, 1, 1},
    {"COMPARETEXT", FnCompareText, 2, 2},
    {"CHR", FnChr, 1, 1},
    {"ORD", FnOrd, 1, 1},
    {"SQRT", FnSqrt, 1, 1},
    {"VALIDINT", FnValidInt, 1, 1},
    {"VALIDFLOAT", FnValidFloat, 1, 1},
    {"VALIDDATE", FnValidDate, 1, 1},
};

// Flag constants of the function library. A set literal of them is the union of their bits,
// so [rfReplaceAll] (a one-element set, read as a bracketed value) means the same as the set.
struct ConstName
{
    const char* name;
    int value;
};
// These values must stay equal to kReplaceAll and kIgnoreCase, which FnStringReplace tests.
// reference() tries these names last, so a field, value or variable of the same name wins.
constexpr ConstName kConstNames[] = {{"RFREPLACEALL", 1}, {"RFIGNORECASE", 2}};
constexpr int kReplaceAll = 1, kIgnoreCase = 2;

enum class Tok
{
    End,
    Number,
    String,
    Name,
    Ref,
    Op,
    LParen,
    RParen,
    LBracket,
    RBracket,
    Comma
};

// One token of lookahead; pos is where it starts in the text, used in error messages and by
// secondArgIsBand.
struct Token
{
    Tok type = Tok::End;
    QString text; // name, reference content, operator, string value
    double number = 0;
    // Index of the token's first character after leading spaces; for End it is the text length.
    int pos = 0;
};

} // namespace

// Recursive-descent parser over the expression text.
class ExprParser
{
public:
    // Reading the first token here keeps m_tok always holding the token not yet consumed.
    // inProgress and depth are shared by reference with the parsers of nested variables, so cycle
    // detection and the nesting limit cover the whole chain.
    ExprParser(ExprProgram& prog, Resolver& resolver, const QString& text, QSet<QString>& inProgress, int& depth)
        : m_prog(prog), m_resolver(resolver), m_text(text), m_inProgress(inProgress), m_depth(depth)
    {
        next();
    }

    // Empty or blank text compiles to a null constant. Any token left after a full expression is
    // an error; punctuation tokens carry no text, so the character at the token's position is
    // shown instead.
    int parseAll()
    {
        if (m_tok.type == Tok::End)
            return constant(Value());
        int n = expr();
        if (m_tok.type != Tok::End)
            fail(QStringLiteral("nečekaný znak „%1“")
                     .arg(m_tok.text.isEmpty() ? QString(m_text[m_tok.pos]) : m_tok.text));
        return n;
    }

private:
    // Only the first 200 characters of the expression are quoted in the message.
    [[noreturn]] void fail(const QString& what)
    {
        throw ExprError{QStringLiteral("%1 ve výrazu „%2“").arg(what, m_text.left(200))};
    }

    // Counts nesting (brackets, unary operators, variables within variables) while parsing.
    struct Nest
    {
        ExprParser& p;
        // The counter is lowered before failing because a constructor that throws never runs its
        // destructor.
        explicit Nest(ExprParser& parser) : p(parser)
        {
            if (++p.m_depth > kMaxExprDepth) {
                --p.m_depth;
                p.fail(QStringLiteral("výraz je vnořen hlouběji než %1 úrovní").arg(kMaxExprDepth));
            }
        }
        ~Nest() { --p.m_depth; }
    };

    // Appends a node and returns its index. Its depth is one more than its deepest child; a node
    // deeper than kMaxExprDepth is refused before it is stored.
    int add(Node n)
    {
        // The depth of the tree is what evaluating it recurses through, also along long chains
        // such as 1+1+…+1 that the parser reads without nesting.
        int depth = 0;
        // Unused child slots hold -1; the entries of args are always real nodes.
        for (int child : {n.a, n.b, n.c})
            if (child >= 0)
                depth = std::max(depth, m_prog.m_nodes[child].depth);
        for (int child : n.args)
            depth = std::max(depth, m_prog.m_nodes[child].depth);
        n.depth = depth + 1;
        if (n.depth > kMaxExprDepth)
            fail(QStringLiteral("výraz je vnořen hlouběji než %1 úrovní").arg(kMaxExprDepth));
        m_prog.m_nodes.push_back(std::move(n));
        return static_cast<int>(m_prog.m_nodes.size()) - 1;
    }
    int constant(const Value& v)
    {
        Node n;
        n.op = Op::Const;
        n.constant = v;
        return add(std::move(n));
    }
    int binary(Op op, int a, int b)
    {
        Node n;
        n.op = op;
        n.a = a;
        n.b = b;
        return add(std::move(n));
    }

    // Tells whether a '<' starts a reference or is the less-than operator. next() calls it before
    // replacing m_tok, so it judges the previous token: in "a < b" the name a is an operand, so
    // '<' is an operator; at the start or after '(' or ',' the '<' opens <…>.
    bool lastWasOperand() const
    {
        switch (m_tok.type) {
        case Tok::Name:
            // an operator word is not an operand: "and <x>" opens a reference
            for (const char* kw : {"and", "or", "xor", "not", "div", "mod", "in"})
                if (m_tok.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0)
                    return false;
            return true;
        case Tok::Number:
        case Tok::String:
        case Tok::Ref:
        case Tok::RParen:
        case Tok::RBracket:
            return true;
        default:
            return false;
        }
    }

    void next()
    {
        // m_started is false only on the constructor's call, when there is no previous token to
        // judge.
        const bool operand = m_started && lastWasOperand();
        m_started = true;
        int& p = m_pos;
        while (p < m_text.size() && m_text[p].isSpace())
            ++p;
        m_tok = Token();
        m_tok.pos = p;
        if (p >= m_text.size())
            return;
        const QChar c = m_text[p];
        if (c.isDigit() || (c == u'.' && p + 1 < m_text.size() && m_text[p + 1].isDigit())) {
            int s = p;
            while (p < m_text.size() && (m_text[p].isDigit() || m_text[p] == u'.'))
                ++p;
            if (p < m_text.size() && (m_text[p] == u'e' || m_text[p] == u'E')) {
                int q = p + 1;
                if (q < m_text.size() && (m_text[q] == u'+' || m_text[q] == u'-'))
                    ++q;
                if (q < m_text.size() && m_text[q].isDigit()) {
                    p = q;
                    while (p < m_text.size() && m_text[p].isDigit())
                        ++p;
                }
            }
            m_tok.type = Tok::Number;
            m_tok.text = m_text.mid(s, p - s);
            bool ok = false;
            m_tok.number = m_tok.text.toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("chybné číslo „%1“").arg(m_tok.text));
            return;
        }
        // A '$' with no hex digits after it yields 0, since the empty text converts to 0.
        if (c == u'$') { // hexadecimal constant
            int s = ++p;
            while (p < m_text.size() && isxdigit(m_text[p].toLatin1()))
                ++p;
            m_tok.type = Tok::Number;
            m_tok.number = static_cast<double>(m_text.mid(s, p - s).toLongLong(nullptr, 16));
            return;
        }
        // Example: 'It''s'#65 reads as the text It's followed by the character with code 65, one
        // String token.
        if (c == u'\'' || (c == u'#' && p + 1 < m_text.size() && (m_text[p + 1].isDigit() || m_text[p + 1] == u'$'))) {
            // A text: quoted pieces and #n character constants written next to each other
            // ('a'#13#10'b') make one string, as in Pascal.
            QString s;
            for (;;) {
                if (p < m_text.size() && m_text[p] == u'\'') {
                    ++p;
                    for (;;) {
                        if (p >= m_text.size())
                            fail(QStringLiteral("neukončený text"));
                        if (m_text[p] == u'\'') {
                            // Two quotes in a row inside a text stand for one quote character.
                            if (p + 1 < m_text.size() && m_text[p + 1] == u'\'') {
                                s += u'\'';
                                p += 2;
                                continue;
                            }
                            ++p;
                            break;
                        }
                        s += m_text[p++];
                    }
                } else if (p + 1 < m_text.size() && m_text[p] == u'#' &&
                           (m_text[p + 1].isDigit() || m_text[p + 1] == u'$')) {
                    // #$ followed by hex digits gives the code in base 16, # followed by digits in
                    // base 10.
                    const bool hex = m_text[++p] == u'$';
                    if (hex)
                        ++p;
                    const int from = p;
                    while (p < m_text.size() && (hex ? isxdigit(m_text[p].toLatin1()) != 0 : m_text[p].isDigit()))
                        ++p;
                    bool ok = false;
                    const uint code = m_text.mid(from, p - from).toUInt(&ok, hex ? 16 : 10);
                    // Codes above 0xFFFF are refused because each constant becomes a single QChar.
                    if (!ok || code > 0xFFFF)
                        fail(QStringLiteral("chybný znak „%1“").arg(m_text.mid(from, p - from)));
                    s += QChar(static_cast<char16_t>(code));
                } else {
                    // The text ends at the first character that is neither a quote nor # with a
                    // digit or $, for example a space between pieces.
                    break;
                }
            }
            m_tok.type = Tok::String;
            m_tok.text = s;
            return;
        }
        // Keywords such as and, not or true arrive here as plain names; the parser tells them
        // apart with isKeyword.
        if (c.isLetter() || c == u'_') {
            m_tok.type = Tok::Name;
            m_tok.text = readName();
            return;
        }
        // A quote of either kind inside the reference hides '>' until it closes, so <Orders."a>b">
        // stays one reference; the content is trimmed and an unclosed '<' fails.
        if (c == u'<' && !operand) {
            // A reference: <Alias."Field"> or <Variable>
            int s = ++p;
            QChar quote;
            while (p < m_text.size()) {
                const QChar d = m_text[p];
                if (!quote.isNull()) {
                    if (d == quote)
                        quote = QChar();
                } else if (d == u'"' || d == u'\'') {
                    quote = d;
                } else if (d == u'>') {
                    break;
                }
                ++p;
            }
            if (p >= m_text.size())
                fail(QStringLiteral("neukončený odkaz <…>"));
            m_tok.type = Tok::Ref;
            m_tok.text = m_text.mid(s, p - s).trimmed();
            ++p;
            return;
        }
        ++p;
        switch (c.unicode()) {
        case '(':
            m_tok.type = Tok::LParen;
            return;
        case ')':
            m_tok.type = Tok::RParen;
            return;
        case '[':
            m_tok.type = Tok::LBracket;
            return;
        case ']':
            m_tok.type = Tok::RBracket;
            return;
        case ',':
            m_tok.type = Tok::Comma;
            return;
        // Reached only when the previous token was an operand; "<=" and "<>" are read as one
        // operator.
        case '<':
            m_tok.type = Tok::Op;
            if (p < m_text.size() && (m_text[p] == u'=' || m_text[p] == u'>'))
                m_tok.text = QString(u'<') + m_text[p++];
            else
                m_tok.text = QStringLiteral("<");
            return;
        case '>':
            m_tok.type = Tok::Op;
            if (p < m_text.size() && m_text[p] == u'=') {
                ++p;
                m_tok.text = QStringLiteral(">=");
            } else {
                m_tok.text = QStringLiteral(">");
            }
            return;
        case '+':
        case '-':
        case '*':
        case '/':
        case '=':
            m_tok.type = Tok::Op;
            m_tok.text = QString(c);
            return;
        // Any other character, such as ';' or '@', stops the parse.
        default:
            m_tok.text = QString(c);
            fail(QStringLiteral("nečekaný znak „%1“").arg(c));
        }
    }

    // A name with an optional trailing '#', and Alias."Field" / Alias.Field written bare.
    QString readName()
    {
        // The trailing '#' lets PAGE# and LINE# be read as one name. A following ."Field" runs to
        // the next double quote with no escaping, and .Field to the end of an identifier; the
        // whole Alias.Field text stays one name, split later by reference().
        int& p = m_pos;
        int s = p;
        while (p < m_text.size() && (m_text[p].isLetterOrNumber() || m_text[p] == u'_'))
            ++p;
        if (p < m_text.size() && m_text[p] == u'#')
            ++p;
        if (p + 1 < m_text.size() && m_text[p] == u'.' && m_text[p + 1] == u'"') {
            int end = m_text.indexOf(u'"', p + 2);
            if (end < 0)
                fail(QStringLiteral("neukončený název pole"));
            p = end + 1;
        } else if (p + 1 < m_text.size() && m_text[p] == u'.' && (m_text[p + 1].isLetter() || m_text[p + 1] == u'_')) {
            ++p;
            while (p < m_text.size() && (m_text[p].isLetterOrNumber() || m_text[p] == u'_'))
                ++p;
        }
        return m_text.mid(s, p - s);
    }

    // Keywords match without regard to letter case, so AND and And work too.
    bool isKeyword(const char* kw) const
    {
        return m_tok.type == Tok::Name && m_tok.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }

    // At most one relational operator, so "a = b = c" leaves the second '=' unread and fails.
    // Relations bind loosest, as in Pascal: "a > 1 and b < 2" parses a > (1 and b) and then fails
    // at '<', so such tests need parentheses.
    int expr()
    {
        const Nest nest(*this);
        int left = simple();
        if (m_tok.type == Tok::Op) {
            static const QHash<QString, Op> rel = {{"=", Op::Eq},  {"<>", Op::Ne}, {"<", Op::Lt},
                                                   {"<=", Op::Le}, {">", Op::Gt},  {">=", Op::Ge}};
            auto it = rel.find(m_tok.text);
            if (it != rel.end()) {
                next();
                left = binary(it.value(), left, simple());
            }
        } else if (isKeyword("in")) {
            next();
            left = binary(Op::In, left, simple());
        }
        return left;
    }

    // A leading sign covers the first term: "-2*3" becomes Neg(Mul(2, 3)). The loop then builds
    // left-associative chains, so "a-b-c" is (a-b)-c.
    int simple()
    {
        int left;
        if (m_tok.type == Tok::Op && (m_tok.text == u'-' || m_tok.text == u'+')) {
            bool neg = m_tok.text == u'-';
            next();
            left = term();
            if (neg) {
                Node n;
                n.op = Op::Neg;
                n.a = left;
                left = add(std::move(n));
            }
        } else {
            left = term();
        }
        for (;;) {
            Op op;
            if (m_tok.type == Tok::Op && m_tok.text == u'+')
                op = Op::Add;
            else if (m_tok.type == Tok::Op && m_tok.text == u'-')
                op = Op::Sub;
            else if (isKeyword("or"))
                op = Op::Or;
            else if (isKeyword("xor"))
                op = Op::Xor;
            else
                return left;
            next();
            left = binary(op, left, term());
        }
    }

    // Multiplicative operators and "and" bind tighter than + - or xor, left to right.
    int term()
    {
        int left = factor();
        for (;;) {
            Op op;
            if (m_tok.type == Tok::Op && m_tok.text == u'*')
                op = Op::Mul;
            else if (m_tok.type == Tok::Op && m_tok.text == u'/')
                op = Op::Div;
            else if (isKeyword("div"))
                op = Op::IntDiv;
            else if (isKeyword("mod"))
                op = Op::Mod;
            else if (isKeyword("and"))
                op = Op::And;
            else
                return left;
            next();
            left = binary(op, left, factor());
        }
    }

    // Consumes the token only when it has the given type; otherwise fails naming the expected
    // symbol.
    void expect(Tok type, const char* what)
    {
        if (m_tok.type != type)
            fail(QStringLiteral("chybí „%1“").arg(QLatin1String(what)));
        next();
    }

    // Each factor counts one level of nesting, so deeply nested brackets or long runs of unary
    // signs hit kMaxExprDepth.
    int factor()
    {
        const Nest nest(*this);
        switch (m_tok.type) {
        case Tok::Number: {
            double d = m_tok.number;
            next();
            return constant(Value::fromNumber(d));
        }
        case Tok::String: {
            QString s = m_tok.text;
            next();
            return constant(Value::fromString(s));
        }
        case Tok::LParen: {
            next();
            int n = expr();
            expect(Tok::RParen, ")");
            return n;
        }
        // "[x]" returns x's own node, so [rfReplaceAll] is the plain constant. "[]" is an empty
        // Array that evaluates to 0.
        case Tok::LBracket: { // a nested [...] is a sub-expression; [a, b, …] or [] a set literal
            next();
            if (m_tok.type == Tok::RBracket) {
                next();
                Node n;
                n.op = Op::Array;
                return add(std::move(n));
            }
            int first = expr();
            if (m_tok.type != Tok::Comma) {
                expect(Tok::RBracket, "]");
                return first;
            }
            Node n;
            n.op = Op::Array;
            n.args.push_back(first);
            while (m_tok.type == Tok::Comma) {
                next();
                n.args.push_back(expr());
            }
            expect(Tok::RBracket, "]");
            return add(std::move(n));
        }
        case Tok::Op:
            // A sign inside a factor allows "2*-3"; a plus is dropped without adding a node.
            if (m_tok.text == u'-' || m_tok.text == u'+') {
                bool neg = m_tok.text == u'-';
                next();
                int a = factor();
                if (!neg)
                    return a;
                Node n;
                n.op = Op::Neg;
                n.a = a;
                return add(std::move(n));
            }
            break;
        case Tok::Ref: {
            QString name = m_tok.text;
            next();
            return reference(name);
        }
        case Tok::Name: {
            // not takes a single factor, so "not a = b" parses as (not a) = b.
            if (isKeyword("not")) {
                next();
                Node n;
                n.op = Op::Not;
                n.a = factor();
                return add(std::move(n));
            }
            if (isKeyword("true") || isKeyword("false")) {
                bool b = isKeyword("true");
                next();
                return constant(Value::fromBool(b));
            }
            QString name = m_tok.text;
            next();
            // A name followed directly by '(' is a function call; anything else is a reference.
            if (m_tok.type == Tok::LParen)
                return call(name);
            return reference(name);
        }
        default:
            break;
        }
        // Reached for tokens that cannot start an operand, such as ')' or a binary operator, or at
        // the end of the text.
        if (m_tok.type == Tok::End)
            fail(QStringLiteral("neúplný výraz"));
        fail(QStringLiteral("nečekaný znak „%1“").arg(m_tok.text));
    }

    // Resolution order: Alias.Field, system name, program value, variable, flag constant. A dotted
    // name whose field is unknown fails at once, with no fallback to the later kinds.
    int reference(const QString& name)
    {
        // Alias."Field" or Alias.Field
        int dot = name.indexOf(QLatin1String(".\""));
        QString alias, field;
        // Quoted form: the field sits between '."' and the closing quote. For Orders."Qty" the dot
        // is at 6 and the size is 12, so mid(8, 12 - 6 - 3) gives Qty. A leading dot (dot 0) is
        // not taken as an alias.
        if (dot > 0 && name.endsWith(u'"')) {
            alias = name.left(dot).trimmed();
            field = name.mid(dot + 2, name.size() - dot - 3);
        } else if ((dot = name.indexOf(u'.')) > 0) {
            alias = name.left(dot).trimmed();
            field = name.mid(dot + 1).trimmed();
        }
        if (!alias.isEmpty()) {
            int ds = -1, index = -1;
            if (m_resolver.resolveField(alias, field, &ds, &index)) {
                Node n;
                n.op = Op::Field;
                n.dataset = ds;
                n.index = index;
                return add(std::move(n));
            }
            fail(QStringLiteral("neznámé pole %1.\"%2\"").arg(alias, field));
        }
        const QString upper = name.toUpper();
        for (const auto& s : kSysNames) {
            if (upper == QLatin1String(s.name)) {
                Node n;
                n.op = Op::Sys;
                n.index = s.sys;
                return add(std::move(n));
            }
        }
        int valueIndex = -1;
        if (m_resolver.resolveValue(name, &valueIndex)) {
            Node n;
            n.op = Op::ProgValue;
            n.index = valueIndex;
            return add(std::move(n));
        }
        QString expression;
        // A variable is compiled from its text into the same program at each place it is used, so
        // two uses make two copies of its nodes. Its lower-cased name stays in inProgress while
        // its text is parsed, which catches a variable that reaches itself through others, and it
        // counts as one level of nesting.
        if (m_resolver.resolveVariable(name, &expression)) {
            const QString key = name.toLower();
            if (m_inProgress.contains(key))
                fail(QStringLiteral("proměnná „%1“ odkazuje sama na sebe").arg(name));
            m_inProgress.insert(key);
            const Nest nest(*this);
            ExprParser inner(m_prog, m_resolver, expression, m_inProgress, m_depth);
            int n;
            try {
                n = inner.parseAll();
            } catch (const ExprError& e) {
                // The key is removed before rethrowing so the shared set stays correct for
                // callers; the message gains the variable's name, one prefix per level.
                m_inProgress.remove(key);
                throw ExprError{QStringLiteral("proměnná „%1“: %2").arg(name, e.message)};
            }
            m_inProgress.remove(key);
            return n;
        }
        for (const auto& c : kConstNames)
            if (upper == QLatin1String(c.name))
                return constant(Value::fromNumber(c.value));
        fail(QStringLiteral("neznámý název „%1“").arg(name));
    }

    // "f()" gives an empty list; the argument count is checked by the caller.
    QList<int> arguments()
    {
        QList<int> args;
        expect(Tok::LParen, "(");
        if (m_tok.type == Tok::RParen) {
            next();
            return args;
        }
        for (;;) {
            args << expr();
            if (m_tok.type == Tok::Comma) {
                next();
                continue;
            }
            expect(Tok::RParen, ")");
            return args;
        }
    }

    // Syntax: SUM(expr[,] Band[, flags]); COUNT takes only the band and flags. Without a band
    // name, resolveBand gets an empty name, and a negative answer fails with the "without a data
    // band" message. Flags must be a numeric literal.
    int aggregate(AggregateFunc func, const QString& name)
    {
        expect(Tok::LParen, "(");
        AggregateCall agg;
        agg.func = func;
        if (func != AggregateFunc::Count) {
            agg.arg = expr();
            for (int i = agg.arg; i < static_cast<int>(m_prog.m_nodes.size()); ++i)
                if (m_prog.m_nodes[i].op == Op::Aggregate)
                    fail(QStringLiteral("vnořená agregační funkce"));
            if (m_tok.type == Tok::Comma)
                next();
        }
        QString bandName;
        if (m_tok.type == Tok::Name) {
            bandName = m_tok.text;
            next();
        }
        agg.band = m_resolver.resolveBand(bandName);
        if (agg.band < 0)
            fail(bandName.isEmpty() ? QStringLiteral("%1 bez datového pásu").arg(name)
                                    : QStringLiteral("neznámý pás „%1“").arg(bandName));
        if (m_tok.type == Tok::Comma) {
            next();
            if (m_tok.type != Tok::Number)
                fail(QStringLiteral("příznaky funkce %1 musí být číslo").arg(name));
            agg.flags = toInt(m_tok.number);
            next();
        }
        expect(Tok::RParen, ")");
        // The id is the call's position in m_aggregates; the Resolver's slot is what eval later
        // reads from env.aggregates.
        const int id = static_cast<int>(m_prog.m_aggregates.size());
        agg.slot = m_resolver.addAggregate(id);
        m_prog.m_aggregates.push_back(agg);
        Node n;
        n.op = Op::Aggregate;
        n.index = id;
        return add(std::move(n));
    }

    // MIN/MAX are aggregates when their second argument names a band, else of two values.
    bool secondArgIsBand()
    {
        // Scans the raw text from just after '(' (m_tok is that parenthesis) to the first comma at
        // depth 0, skipping quoted parts; '(' '[' '<' raise the depth and their closers lower it.
        // The word after that comma decides: MIN(<x>, DetailBand) is an aggregate when DetailBand
        // resolves as a band, while in MIN(<a>, <b>) no identifier follows, giving the two-value
        // form.
        int depth = 0;
        int p = m_tok.pos + 1; // after '('
        QChar quote;
        for (; p < m_text.size(); ++p) {
            QChar c = m_text[p];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == u'\'' || c == u'"')
                quote = c;
            else if (c == u'(' || c == u'[' || c == u'<')
                ++depth;
            else if (c == u')' || c == u']' || c == u'>')
                --depth;
            else if (c == u',' && depth == 0)
                break;
        }
        if (p >= m_text.size())
            return true; // one argument: MIN(expr) over the default band
        int s = p + 1;
        while (s < m_text.size() && m_text[s].isSpace())
            ++s;
        int e = s;
        while (e < m_text.size() && (m_text[e].isLetterOrNumber() || m_text[e] == u'_'))
            ++e;
        if (e == s)
            return false;
        return m_resolver.resolveBand(m_text.mid(s, e - s)) >= 0;
    }

    // SUM, AVG and COUNT are always aggregates. IIF gets its own node so eval runs only the chosen
    // branch. Other names are looked up in kFuncNames, and their argument count is checked after
    // parsing.
    int call(const QString& name)
    {
        const QString upper = name.toUpper();
        if (upper == QLatin1String("SUM"))
            return aggregate(AggregateFunc::Sum, upper);
        if (upper == QLatin1String("AVG"))
            return aggregate(AggregateFunc::Avg, upper);
        if (upper == QLatin1String("COUNT"))
            return aggregate(AggregateFunc::Count, upper);
        if ((upper == QLatin1String("MIN") || upper == QLatin1String("MAX")) && secondArgIsBand())
            return aggregate(upper == QLatin1String("MIN") ? AggregateFunc::Min : AggregateFunc::Max, upper);
        if (upper == QLatin1String("IIF")) {
            QList<int> args = arguments();
            if (args.size() != 3)
                fail(QStringLiteral("IIF potřebuje tři argumenty"));
            Node n;
            n.op = Op::Iif;
            n.a = args[0];
            n.b = args[1];
            n.c = args[2];
            return add(std::move(n));
        }
        int func = -1, minArgs = 0, maxArgs = 0;
        for (const auto& f : kFuncNames) {
            if (upper == QLatin1String(f.name)) {
                func = f.func;
                minArgs = f.minArgs;
                maxArgs = f.maxArgs;
            }
        }
        // MIN and MAX of two values are not in the table and need exactly two arguments.
        if (upper == QLatin1String("MIN") || upper == QLatin1String("MAX")) {
            func = upper == QLatin1String("MIN") ? FnMin2 : FnMax2;
            minArgs = maxArgs = 2;
        }
        if (func < 0)
            fail(QStringLiteral("neznámá funkce „%1“").arg(name));
        QList<int> args = arguments();
        if (args.size() < minArgs || args.size() > maxArgs)
            fail(QStringLiteral("funkce %1 má chybný počet argumentů").arg(name));
        Node n;
        n.op = Op::Call;
        n.index = func;
        n.args.assign(args.begin(), args.end());
        return add(std::move(n));
    }

    ExprProgram& m_prog;
    Resolver& m_resolver;
    // The text is held by reference and must outlive the parser; reference() keeps a variable's
    // text in a local for the whole run of the inner parser.
    const QString& m_text;
    QSet<QString>& m_inProgress;
    int& m_depth;
    int m_pos = 0;
    bool m_started = false;
    Token m_tok;
};

// Every value counts, nulls too, but only non-null values add to the sum and take part in min and
// max. Example: 2, null, 4 gives count 3, sum 6, AVG 2, MIN 2, MAX 4.
void Accumulator::add(const Value& v)
{
    ++count;
    if (v.isNull())
        return;
    sum += v.toNumber();
    if (!any) {
        min = max = v;
        any = true;
        return;
    }
    // Min and max compare with default format settings, not the report's own.
    static const FormatSettings fs;
    if (compareValues(v, min, fs) < 0)
        min = v;
    if (compareValues(v, max, fs) > 0)
        max = v;
}

// With no non-null values, MIN and MAX are 0; AVG is 0 only when nothing was added at all.
Value Accumulator::result(AggregateFunc func) const
{
    switch (func) {
    case AggregateFunc::Sum:
        return Value::fromNumber(sum);
    case AggregateFunc::Count:
        return Value::fromNumber(count);
    case AggregateFunc::Avg:
        return count > 0 ? Value::fromNumber(sum / count) : Value::fromNumber(0);
    case AggregateFunc::Min:
        return any ? min : Value::fromNumber(0);
    case AggregateFunc::Max:
        return any ? max : Value::fromNumber(0);
    }
    return {};
}

// Returns -1, 0 or 1. Rules in order: if either side is a date-time, nulls sort first and the rest
// compare as serial dates; if either is a text, a number against a numeric-looking text compares
// as numbers (10 against "9" gives 1), otherwise case-sensitive text order ("10" against "9" gives
// -1); else both compare as numbers.
int compareValues(const Value& a, const Value& b, const FormatSettings& fs)
{
    using T = Value::Type;
    auto cmpNum = [](double x, double y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (a.type() == T::DateTime || b.type() == T::DateTime) {
        // A null is below any non-null date-time; two nulls are equal.
        if (a.isNull() || b.isNull())
            return a.isNull() ? (b.isNull() ? 0 : -1) : 1;
        return cmpNum(a.toSerialDate(), b.toSerialDate());
    }
    if (a.isString() || b.isString()) {
        double x = 0, y = 0;
        // A number against a text that reads as a number compares as numbers.
        if (a.isNumeric() && parseNumber(b.toString(fs), &y))
            return cmpNum(a.toNumber(), y);
        if (b.isNumeric() && parseNumber(a.toString(fs), &x))
            return cmpNum(x, b.toNumber());
        int c = QString::compare(a.toString(fs), b.toString(fs), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return cmpNum(a.toNumber(), b.toNumber());
}

// Node indices and aggregate ids handed out earlier become invalid.
void ExprProgram::clear()
{
    m_nodes.clear();
    m_aggregates.clear();
}

// Each text gets a fresh cycle set and depth count, and its nodes are appended, so indices
// returned by earlier compiles remain valid. Returns the root index or throws ExprError.
int ExprProgram::compile(const QString& text, Resolver& resolver)
{
    QSet<QString> inProgress;
    int depth = 0;
    ExprParser parser(*this, resolver, text, inProgress, depth);
    return parser.parseAll();
}

// Recursive, with depth bounded by the node depths checked in add(). Without format settings in
// env, a default-constructed FormatSettings is used.
Value ExprProgram::eval(int index, const EvalEnv& env) const
{
    const Node& n = m_nodes[index];
    static const FormatSettings defaultFs;
    const FormatSettings& fs = env.fs ? *env.fs : defaultFs;
    switch (n.op) {
    case Op::Const:
        return n.constant;
    case Op::Field: {
        // A missing source, a row outside the source (such as -1 when no record is current) or a
        // negative field index all give null.
        if (!env.sources || n.dataset < 0 || n.dataset >= static_cast<int>(env.sources->size()))
            return {};
        const DataSource* src = (*env.sources)[n.dataset];
        if (!src)
            return {};
        const int row = env.rowOf(n.dataset);
        if (row < 0 || row >= src->rowCount() || n.index < 0)
            return {};
        // For the env's own dataset, each field is read from the source once per row cache and
        // kept as {read, value}; the cache grows on demand to the field index.
        if (env.rowCache && n.dataset == env.rowDataset) {
            auto& cache = *env.rowCache;
            if (static_cast<size_t>(n.index) >= cache.size())
                cache.resize(n.index + 1);
            auto& slot = cache[n.index];
            if (!slot.first)
                slot = {true, Value::fromVariant(src->value(row, n.index))};
            return slot.second;
        }
        return Value::fromVariant(src->value(row, n.index));
    }
    case Op::Sys:
        switch (n.index) {
        case SysDate:
            // DATE, TIME and NOW are built as UTC from env.now's date and time parts, which keeps
            // those parts as they are, without zone conversion.
            return Value::fromDateTime(QDateTime(env.now.date(), QTime(0, 0), Qt::UTC));
        case SysTime:
            return Value::fromDateTime(QDateTime(QDate(1899, 12, 30), env.now.time(), Qt::UTC));
        case SysNow:
            return Value::fromDateTime(QDateTime(env.now.date(), env.now.time(), Qt::UTC));
        case SysPage:
        case SysPageNo:
            return Value::fromNumber(env.page);
        case SysTotalPages:
            return Value::fromNumber(env.totalPages);
        case SysLine:
            return Value::fromNumber(env.line);
        case SysLineNo:
            return Value::fromNumber(env.lineThrough);
        }
        return {};
    // A value index past env.values, or no values at all, gives null.
    case Op::ProgValue:
        if (env.values && n.index < static_cast<int>(env.values->size()))
            return (*env.values)[n.index];
        return {};
    case Op::Aggregate: {
        const AggregateCall& agg = m_aggregates[n.index];
        // No aggregate array or a negative slot gives 0 rather than null.
        if (!env.aggregates || agg.slot < 0)
            return Value::fromNumber(0);
        return env.aggregates[agg.slot];
    }
    case Op::Iif:
        // Only the chosen branch is evaluated, so IIF(<b> = 0, 0, <a> / <b>) never divides by
        // zero.
        return eval(eval(n.a, env).toBool() ? n.b : n.c, env);
    // Example: [rfReplaceAll, rfIgnoreCase] is 1 | 2 = 3.
    case Op::Array: { // as a value, a set: the union of its members' flag bits
        qint64 bits = 0;
        for (int element : n.args)
            bits |= toInt64(eval(element, env).toNumber());
        return Value::fromNumber(static_cast<double>(bits));
    }
    // When the right side is an Array node, "in" tests each element with compareValues, so 3 in
    // [1, 2] is false although the bits of that set make 3. Any other right side is a plain
    // equality test.
    case Op::In: {
        const Value v = eval(n.a, env);
        const Node& set = m_nodes[n.b];
        if (set.op != Op::Array)
            return Value::fromBool(compareValues(v, eval(n.b, env), fs) == 0);
        for (int element : set.args)
            if (compareValues(v, eval(element, env), fs) == 0)
                return Value::fromBool(true);
        return Value::fromBool(false);
    }
    case Op::Neg: {
        Value v = eval(n.a, env);
        return Value::fromNumber(-v.toNumber());
    }
    // On a number not is the bitwise complement of its 64-bit integer: not 0 gives -1. Other
    // values are negated as booleans.
    case Op::Not: {
        Value v = eval(n.a, env);
        if (v.type() == Value::Type::Number)
            return Value::fromNumber(static_cast<double>(~toInt64(v.toNumber())));
        return Value::fromBool(!v.toBool());
    }
    case Op::And:
    case Op::Or:
    case Op::Xor: {
        // Both sides are always evaluated, with no short-circuit. Two numbers combine bit by bit
        // (6 and 3 gives 2); any other pair as booleans.
        Value a = eval(n.a, env), b = eval(n.b, env);
        if (a.type() == Value::Type::Number && b.type() == Value::Type::Number) {
            const qint64 x = toInt64(a.toNumber()), y = toInt64(b.toNumber());
            return Value::fromNumber(static_cast<double>(n.op == Op::And  ? (x & y)
                                                         : n.op == Op::Or ? (x | y)
                                                                          : (x ^ y)));
        }
        bool x = a.toBool(), y = b.toBool();
        return Value::fromBool(n.op == Op::And ? (x && y) : n.op == Op::Or ? (x || y) : (x != y));
    }
    // Text wins: 1 + 'a' gives "1a". A date-time plus a number adds to its serial value, so adding
    // 1 moves a date one day on.
    case Op::Add: {
        Value a = eval(n.a, env), b = eval(n.b, env);
        if (a.isString() || b.isString())
            return Value::fromString(a.toString(fs) + b.toString(fs));
        if (a.type() == Value::Type::DateTime || b.type() == Value::Type::DateTime)
            return Value::fromDateTime(Value::fromSerialDate(a.toNumber() + b.toNumber()));
        return Value::fromNumber(a.toNumber() + b.toNumber());
    }
    // A date-time minus a non-date stays a date-time; two date-times give the plain difference of
    // their serial values.
    case Op::Sub: {
        Value a = eval(n.a, env), b = eval(n.b, env);
        if (a.type() == Value::Type::DateTime && b.type() != Value::Type::DateTime)
            return Value::fromDateTime(Value::fromSerialDate(a.toNumber() - b.toNumber()));
        return Value::fromNumber(a.toNumber() - b.toNumber());
    }
    case Op::Mul:
        return Value::fromNumber(eval(n.a, env).toNumber() * eval(n.b, env).toNumber());
    case Op::Div: {
        // The divisor is evaluated first; a zero divisor gives null and skips the dividend.
        double d = eval(n.b, env).toNumber();
        if (d == 0)
            return {};
        return Value::fromNumber(eval(n.a, env).toNumber() / d);
    }
    // Both sides are cut to 64-bit integers, and C++ division truncates toward zero: -7 div 2 =
    // -3, -7 mod 2 = -1. A zero divisor gives null.
    case Op::IntDiv:
    case Op::Mod: {
        const qint64 x = toInt64(eval(n.a, env).toNumber());
        const qint64 y = toInt64(eval(n.b, env).toNumber());
        if (y == 0)
            return {};
        if (y == -1) // the smallest integer divided by -1 overflows (a CPU trap, not a number)
            return Value::fromNumber(n.op == Op::IntDiv ? -static_cast<double>(x) : 0.0);
        return Value::fromNumber(static_cast<double>(n.op == Op::IntDiv ? x / y : x % y));
    }
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge: {
        int c = compareValues(eval(n.a, env), eval(n.b, env), fs);
        bool r = false;
        switch (n.op) {
        case Op::Eq:
            r = c == 0;
            break;
        case Op::Ne:
            r = c != 0;
            break;
        case Op::Lt:
            r = c < 0;
            break;
        case Op::Le:
            r = c <= 0;
            break;
        case Op::Gt:
            r = c > 0;
            break;
        default:
            r = c >= 0;
            break;
        }
        return Value::fromBool(r);
    }
    case Op::Call: {
        // Arguments are evaluated only when a case asks for them, and again at each arg(i) use.
        auto arg = [&](int i) { return eval(n.args[i], env); };
        switch (n.index) {
        case FnFormatFloat:
            return Value::fromString(formatFloat(arg(0).toString(fs), arg(1).toNumber(), fs));
        case FnFormatDateTime:
            return Value::fromString(formatDateTime(arg(0).toString(fs), arg(1).toDateTime(), fs));
        // The second argument's node shape decides: an Array literal gives one value per element,
        // anything else a single value.
        case FnFormat: { // Format(pattern, [a, b, …]) or Format(pattern, a)
            const Node& list = m_nodes[n.args[1]];
            std::vector<Value> values;
            if (list.op == Op::Array)
                for (int element : list.args)
                    values.push_back(eval(element, env));
            else
                values.push_back(arg(1));
            return Value::fromString(formatPattern(arg(0).toString(fs), values, fs));
        }
        case FnIntToStr:
            // The number is rounded as by ROUND before conversion: 2.5 gives "2".
            return Value::fromString(QString::number(toInt64(std::nearbyint(arg(0).toNumber()))));
        case FnRound:
            // In the default rounding mode: ROUND(2.5) is 2 and ROUND(3.5) is 4.
            return Value::fromNumber(std::nearbyint(arg(0).toNumber())); // halves to even
        case FnTrunc:
        case FnInt:
            return Value::fromNumber(std::trunc(arg(0).toNumber()));
        case FnFrac: {
            double d = arg(0).toNumber();
            return Value::fromNumber(d - std::trunc(d));
        }
        case FnAbs:
            return Value::fromNumber(std::fabs(arg(0).toNumber()));
        // 1-based, with a start below 1 taken as 1: COPY('abcdef', 2, 3) gives "bcd", and a count
        // past the end is cut at the end.
        case FnCopy: {
            QString s = arg(0).toString(fs);
            int from = toInt(arg(1).toNumber());
            int count = toInt(arg(2).toNumber());
            if (from < 1)
                from = 1;
            if (count < 0 || from > s.size())
                return Value::fromString(QString());
            return Value::fromString(s.mid(from - 1, count));
        }
        case FnTrim: { // spaces and control characters; a no-break space is kept
            const QString t = arg(0).toString(fs);
            qsizetype from = 0, to = t.size();
            // Every code up to 32, the space, counts as blank.
            while (from < to && t[from].unicode() <= u' ')
                ++from;
            while (to > from && t[to - 1].unicode() <= u' ')
                --to;
            return Value::fromString(t.mid(from, to - from));
        }
        case FnUpperCase:
            return Value::fromString(arg(0).toString(fs).toUpper());
        case FnLowerCase:
            return Value::fromString(arg(0).toString(fs).toLower());
        case FnLength:
            return Value::fromNumber(arg(0).toString(fs).size());
        // POS('c', 'abc') gives 3; indexOf's -1 for a miss becomes 0.
        case FnPos: { // 1-based; 0 when absent, and for an empty text sought
            const QString sought = arg(0).toString(fs);
            return Value::fromNumber(sought.isEmpty() ? 0 : arg(1).toString(fs).indexOf(sought) + 1);
        }
        case FnFloatToStr:
            return Value::fromString(numberText(arg(0).toNumber(), fs));
        case FnDateToStr:
            return Value::fromString(formatDateTime(fs.shortDateFormat, arg(0).toDateTime(), fs));
        case FnTimeToStr:
            return Value::fromString(formatDateTime(fs.longTimeFormat, arg(0).toDateTime(), fs));
        case FnStrToFloat:
        case FnStrToInt: {
            // d starts at 0 and the success result of parseNumber is ignored.
            double d = 0;
            parseNumber(arg(0).toString(fs), &d);
            // STRTOINT truncates toward zero, so a text read as 3.9 gives 3 and -3.9 gives -3.
            return Value::fromNumber(n.index == FnStrToInt ? std::trunc(d) : d);
        }
        case FnDateTimeToStr: {
            const QDateTime dt = arg(0).toDateTime();
            return Value::fromString(formatDateTime(fs.shortDateFormat + u' ' + fs.longTimeFormat, dt, fs));
        }
        case FnDayOf:
        case FnMonthOf:
        case FnYearOf: {
            const QDate d = arg(0).toDateTime().date();
            // A date that is not valid, such as from a null, gives null rather than 0.
            if (!d.isValid())
                return {};
            return Value::fromNumber(n.index == FnDayOf ? d.day() : n.index == FnMonthOf ? d.month() : d.year());
        }
        case FnIncDay:
        case FnIncMonth: {
            const QDateTime dt = arg(0).toDateTime();
            // The step is clamped to ±1,000,000 and defaults to 1, which applies only to INCMONTH
            // since INCDAY requires two arguments.
            const int by = n.args.size() > 1 ? std::clamp(toInt(arg(1).toNumber()), -1000000, 1000000) : 1;
            if (!dt.isValid())
                return {};
            return Value::fromDateTime(n.index == FnIncDay ? dt.addDays(by) : dt.addMonths(by));
        }
        case FnNameCase: { // every word with a capital first letter, the rest small
            // Example: "o'neil mc-DONALD" gives "O'neil Mc-Donald"; an apostrophe does not start a
            // new word, a hyphen or space does.
            QString t = arg(0).toString(fs).toLower();
            bool start = true;
            for (QChar& c : t) {
                if (start && c.isLetter())
                    c = c.toUpper();
                start = !c.isLetter() && !c.isDigit() && c != u'\'';
            }
            return Value::fromString(t);
        }
        case FnStringReplace: {
            // Flags rfReplaceAll and rfIgnoreCase: without rfReplaceAll only the first occurrence
            // is replaced. Without any flag argument every occurrence is, as this engine always did.
            const int flags = n.args.size() > 3 ? static_cast<int>(toInt64(arg(3).toNumber())) : kReplaceAll;
            const Qt::CaseSensitivity cs = (flags & kIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            const QString from = arg(1).toString(fs);
            QString t = arg(0).toString(fs);
            // An empty search text returns the text unchanged.
            if (from.isEmpty())
                return Value::fromString(t);
            const QString to = arg(2).toString(fs);
            if (flags & kReplaceAll)
                return Value::fromString(t.replace(from, to, cs));
            // Without rfReplaceAll only the first match, found with the chosen case rule, is
            // replaced.
            const qsizetype at = t.indexOf(from, 0, cs);
            return Value::fromString(at < 0 ? t : t.replace(at, from.size(), to));
        }
        case FnVarToStr:
            return Value::fromString(arg(0).toString(fs));
        case FnStrToDate: {
            // The text is read through Value's own date-time conversion, and the time part is
            // dropped.
            const QDateTime dt = Value::fromString(arg(0).toString(fs)).toDateTime();
            return dt.isValid() ? Value::fromDateTime(QDateTime(dt.date(), QTime(0, 0), Qt::UTC)) : Value();
        }
        case FnEncodeDate: {
            // A combination that is not a date, such as ENCODEDATE(2023, 2, 30), gives null.
            const QDate d(toInt(arg(0).toNumber()), toInt(arg(1).toNumber()), toInt(arg(2).toNumber()));
            return d.isValid() ? Value::fromDateTime(QDateTime(d, QTime(0, 0), Qt::UTC)) : Value();
        }
        case FnDayOfWeek: { // Sunday 1 … Saturday 7
            const QDate d = arg(0).toDateTime().date();
            // Qt numbers Monday 1 to Sunday 7; % 7 + 1 maps Sunday 7 to 1 and Monday 1 to 2.
            return d.isValid() ? Value::fromNumber(d.dayOfWeek() % 7 + 1) : Value();
        }
        case FnDaysInMonth: {
            const QDate d = arg(0).toDateTime().date();
            return d.isValid() ? Value::fromNumber(d.daysInMonth()) : Value();
        }
        case FnIsLeapYear:
            return Value::fromBool(QDate::isLeapYear(toInt(arg(0).toNumber())));
        case FnCompareText: { // negative, 0 or positive, letter case aside
            const int c = QString::compare(arg(0).toString(fs), arg(1).toString(fs), Qt::CaseInsensitive);
            return Value::fromNumber(c < 0 ? -1 : (c > 0 ? 1 : 0));
        }
        case FnChr: {
            const qint64 code = toInt64(arg(0).toNumber());
            // Codes outside 0 to 0xFFFF give null.
            return code >= 0 && code <= 0xFFFF ? Value::fromString(QString(QChar(static_cast<char16_t>(code))))
                                               : Value();
        }
        case FnOrd: {
            const Value v = arg(0);
            // An empty text gives null; otherwise the code of its first character.
            if (v.isString())
                return v.toString(fs).isEmpty() ? Value() : Value::fromNumber(v.toString(fs)[0].unicode());
            return Value::fromNumber(std::trunc(v.toNumber())); // an ordinal number or boolean is its own
        }
        case FnSqrt: {
            const double d = arg(0).toNumber();
            // A negative argument gives null rather than NaN.
            return d < 0 ? Value() : Value::fromNumber(std::sqrt(d));
        }
        case FnValidInt: { // a whole number in the 32-bit range, as StrToInt reads it
            bool ok = false;
            // Base 10 after trimming, so "12.0" and "1e3" are not valid.
            arg(0).toString(fs).trimmed().toInt(&ok);
            return Value::fromBool(ok);
        }
        case FnValidFloat: {
            bool ok = false;
            // A comma is taken as the decimal point, so "1,5" is valid; results that are NaN or
            // infinite are refused.
            const double d = arg(0).toString(fs).trimmed().replace(u',', u'.').toDouble(&ok);
            return Value::fromBool(ok && std::isfinite(d));
        }
        case FnValidDate:
            return Value::fromBool(Value::fromString(arg(0).toString(fs)).toDateTime().isValid());
        case FnMin2:
        case FnMax2: {
            Value a = arg(0), b = arg(1);
            int c = compareValues(a, b, fs);
            // Ties return the first argument for MIN and the second for MAX.
            return (n.index == FnMin2) == (c <= 0) ? a : b;
        }
        }
        // A function index with no case here gives null.
        return {};
    }
    }
    return {};
}

} // namespace report

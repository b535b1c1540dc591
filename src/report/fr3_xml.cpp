/*
 * Reads a report template's bytes into a tree of Element values and turns attribute bytes into
 * text. parseXml runs a one-pass Tokenizer that jumps from one '<' to the next and skips comments,
 * declarations and CDATA. It keeps open elements on a stack and attaches each closed one to its
 * parent or to the list of roots. Text between tags is never kept; only names and raw attribute
 * bytes are, and any structural error throws ReportError naming the file. decodeText and
 * decodeEntities turn those raw attribute bytes into strings, and isXmlName and isXmlChar are the
 * shared character checks.
 */
#include "report/fr3_xml.h"

#include "base/cp1250.h"

#include <QStringDecoder>

namespace report::fr3 {

namespace {

// Keeps a read position m_p into borrowed bytes, so the data must outlive the tokenizer; m_p is
// never reset, so each instance is meant for one parse call.
class Tokenizer
{
public:
    Tokenizer(const QByteArray& data, const QString& fileName) : m_d(data), m_file(fileName) {}

    Element parse()
    {
        // The three marker bytes at the very start are stepped over, so the first search for '<'
        // begins after them.
        if (m_d.startsWith("\xEF\xBB\xBF"))
            m_p = 3;
        std::vector<Element> stack;
        std::vector<Element> roots;
        while (m_p < m_d.size()) {
            // Everything up to the next '<' is text content, which the tree does not hold, so it
            // is skipped unread; when no '<' is left the loop ends.
            int lt = m_d.indexOf('<', m_p);
            if (lt < 0) {
                m_p = m_d.size();
                break;
            }
            m_p = lt;
            if (m_d.mid(m_p, 4) == "<!--") {
                skipPast("-->", "komentář");
            } else if (m_d.mid(m_p, 2) == "<?") {
                int start = m_p;
                skipPast("?>", "deklarace XML");
                // Only the last such block is kept, delimiters included, for declaration().
                m_declaration = m_d.mid(start, m_p - start);
            } else if (m_d.mid(m_p, 9) == "<![CDATA[") {
                skipPast("]]>", "CDATA");
            } else if (m_d.mid(m_p, 2) == "<!") {
                skipPast(">", "deklarace");
            } else if (m_d.mid(m_p, 2) == "</") {
                m_p += 2;
                QByteArray name = readName();
                skipSpace();
                if (m_p >= m_d.size() || m_d[m_p] != '>')
                    fail(QStringLiteral("neukončená koncová značka </%1>").arg(QString::fromLatin1(name)));
                ++m_p;
                // Close up to the matching element; a stray end tag is ignored.
                int match = -1;
                // Searching from the innermost element lets one end tag close several: for
                // <a><b></a>, b is attached as a's child and a goes to roots.
                for (int i = static_cast<int>(stack.size()) - 1; i >= 0; --i)
                    if (stack[i].name == name) {
                        match = i;
                        break;
                    }
                if (match < 0)
                    continue;
                while (static_cast<int>(stack.size()) > match) {
                    Element done = std::move(stack.back());
                    stack.pop_back();
                    (stack.empty() ? roots : stack.back().children).push_back(std::move(done));
                }
            } else {
                ++m_p;
                Element e;
                e.name = readName();
                if (e.name.isEmpty())
                    fail(QStringLiteral("chybná značka na pozici %1").arg(lt));
                if (!isXmlName(e.name))
                    fail(QStringLiteral("chybný název prvku „%1“ na pozici %2").arg(printable(e.name)).arg(lt));
                // An element ending in '/>' is complete at once and never enters the stack, so it
                // does not count toward the depth limit.
                bool selfClosed = readAttributes(e);
                if (selfClosed)
                    (stack.empty() ? roots : stack.back().children).push_back(std::move(e));
                else if (static_cast<int>(stack.size()) >= kMaxElementDepth)
                    fail(QStringLiteral("prvky jsou vnořeny hlouběji než %1 úrovní").arg(kMaxElementDepth));
                else
                    stack.push_back(std::move(e));
            }
        }
        // When elements are still open at the end, the message names the outermost one,
        // stack.front().
        if (!stack.empty())
            fail(QStringLiteral("soubor je neúplný (chybí </%1>)").arg(QString::fromLatin1(stack.front().name)));
        // Several top-level elements are accepted; the first one named TfrxReport is returned and
        // the rest are dropped.
        for (auto& r : roots)
            if (r.name == "TfrxReport")
                return std::move(r);
        if (roots.empty())
            fail(QStringLiteral("soubor neobsahuje XML šablonu sestavy"));
        fail(QStringLiteral("kořenový prvek je „%1“ místo TfrxReport").arg(QString::fromLatin1(roots.front().name)));
    }

    const QByteArray& declaration() const { return m_declaration; }

private:
    // A name for the message: what is not printable ASCII shown as a hex escape.
    static QString printable(const QByteArray& name)
    {
        QString out;
        // Only the first 40 bytes are shown; a byte such as 0xC3 becomes \xc3, in lowercase hex.
        for (char c : name.left(40)) {
            const auto u = static_cast<unsigned char>(c);
            out += u >= 0x20 && u < 0x7F ? QString(QLatin1Char(c))
                                         : QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        }
        return out;
    }

    [[noreturn]] void fail(const QString& reason)
    {
        throw ReportError(QStringLiteral("Šablonu sestavy „%1“ nelze načíst: %2.").arg(m_file, reason));
    }

    void skipPast(const char* end, const char* what)
    {
        int e = m_d.indexOf(end, m_p);
        if (e < 0)
            fail(QStringLiteral("neukončený %1").arg(QString::fromUtf8(what)));
        // Leaves m_p just past the terminator: for a comment whose "-->" starts at index 20, m_p
        // becomes 23.
        m_p = e + static_cast<int>(qstrlen(end));
    }

    void skipSpace()
    {
        while (m_p < m_d.size() && isspace(static_cast<unsigned char>(m_d[m_p])))
            ++m_p;
    }

    QByteArray readName()
    {
        int s = m_p;
        while (m_p < m_d.size()) {
            char c = m_d[m_p];
            // Names stop at whitespace or a markup character; an empty result means the next byte
            // was one of these, which callers treat as an error.
            if (isspace(static_cast<unsigned char>(c)) || c == '/' || c == '>' || c == '=' || c == '<')
                break;
            ++m_p;
        }
        return m_d.mid(s, m_p - s);
    }

    // Returns true for <x ... />.
    bool readAttributes(Element& e)
    {
        for (;;) {
            skipSpace();
            if (m_p >= m_d.size())
                fail(QStringLiteral("neočekávaný konec souboru ve značce <%1>").arg(QString::fromLatin1(e.name)));
            char c = m_d[m_p];
            if (c == '>') {
                ++m_p;
                return false;
            }
            // A lone '/' not followed by '>' gives an empty name below, and the tag is refused.
            if (c == '/' && m_p + 1 < m_d.size() && m_d[m_p + 1] == '>') {
                m_p += 2;
                return true;
            }
            const int at = m_p;
            QByteArray name = readName();
            if (name.isEmpty())
                fail(QStringLiteral("chybný atribut ve značce <%1>").arg(QString::fromLatin1(e.name)));
            if (!isXmlName(name))
                fail(QStringLiteral("chybný název atributu „%1“ na pozici %2").arg(printable(name)).arg(at));
            skipSpace();
            QByteArray value;
            // An attribute written without '=' is kept with an empty value.
            if (m_p < m_d.size() && m_d[m_p] == '=') {
                ++m_p;
                skipSpace();
                if (m_p < m_d.size() && (m_d[m_p] == '"' || m_d[m_p] == '\'')) {
                    char q = m_d[m_p++];
                    // A quoted value ends only at the next matching quote, so it may hold '>', '<'
                    // and line breaks; its bytes stay raw for decodeText.
                    int end = m_d.indexOf(q, m_p);
                    if (end < 0)
                        fail(QStringLiteral("neukončená hodnota atributu %1").arg(QString::fromLatin1(name)));
                    value = m_d.mid(m_p, end - m_p);
                    m_p = end + 1;
                } else {
                    // Unquoted values run to whitespace or '>', so in <x a=1/> the value is "1/"
                    // and the element is not self-closed.
                    int s = m_p;
                    while (m_p < m_d.size() && !isspace(static_cast<unsigned char>(m_d[m_p])) && m_d[m_p] != '>')
                        ++m_p;
                    value = m_d.mid(s, m_p - s);
                }
            }
            // Repeated attribute names are all appended in order; no duplicate check is made.
            e.attrs.append(qMakePair(name, value));
        }
    }

    // Borrowed; the caller of parseXml keeps the bytes alive for the whole call.
    const QByteArray& m_d;
    QString m_file;
    // Byte index of the next unread byte.
    int m_p = 0;
    QByteArray m_declaration;
};

} // namespace

bool isXmlName(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        const bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
        // The first byte must be a letter, '_' or ':'; digits, '.' and '-' count only after it, so
        // "a-1" passes while "1a" and "-a" fail. Any byte above 0x7F fails.
        if (!letter && !(i > 0 && other))
            return false;
    }
    return true;
}

bool isXmlName(const QString& name)
{
    // Any character above U+007F makes the name invalid before it is converted to bytes, so only
    // ASCII reaches the byte check.
    for (QChar c : name)
        if (c.unicode() > 0x7F)
            return false;
    return isXmlName(name.toLatin1());
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

Element parseXml(const QByteArray& data, const QString& fileName)
{
    return Tokenizer(data, fileName).parse();
}

QString decodeEntities(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] != u'&') {
            // characters XML cannot hold are left out, so that the text writes back as read
            if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
                out += s[i];
                out += s[++i];
            } else if (isXmlChar(s[i].unicode())) {
                out += s[i];
            }
            continue;
        }
        int semi = s.indexOf(u';', i);
        // Without a ';' within ten characters, the '&' is kept as literal text and scanning goes
        // on with the next character.
        if (semi < 0 || semi - i > 10) {
            out += s[i];
            continue;
        }
        QString ent = s.mid(i + 1, semi - i - 1);
        char32_t code = 0;
        bool ok = true;
        // "&#x41;" and "&#65;" both give 0x41; "&#x;" fails toUInt, so the '&' stays literal.
        if (ent.startsWith(QLatin1String("#x")) || ent.startsWith(QLatin1String("#X")))
            code = ent.mid(2).toUInt(&ok, 16);
        else if (ent.startsWith(u'#'))
            code = ent.mid(1).toUInt(&ok, 10);
        else if (ent == QLatin1String("amp"))
            code = '&';
        else if (ent == QLatin1String("lt"))
            code = '<';
        else if (ent == QLatin1String("gt"))
            code = '>';
        else if (ent == QLatin1String("quot"))
            code = '"';
        else if (ent == QLatin1String("apos"))
            code = '\'';
        else if (ent == QLatin1String("nbsp"))
            code = 0xA0;
        else
            ok = false;
        // For an unknown name such as "&foo;", only the '&' is copied here; the characters after
        // it are copied on the following turns.
        if (!ok) {
            out += s[i];
            continue;
        }
        if (isXmlChar(code)) // a reference to a character XML cannot hold stands for nothing
            out += QString::fromUcs4(&code, 1);
        // Moves past the ';' so the whole reference is consumed, even when it produced nothing, as
        // "&#0;" does.
        i = semi;
    }
    return out;
}

QString decodeText(const QByteArray& raw)
{
    // Stateless, so the single call decodes the whole array and hasError reports any invalid
    // sequence in it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(raw);
    // Invalid UTF-8 anywhere means all the bytes are decoded again from the start as cp1250; a mix
    // of the two is not tried.
    if (utf8.hasError())
        s = base::fromCp1250(raw);
    return decodeEntities(s);
}

} // namespace report::fr3

/*
 * Writes a PDF file one object at a time, recording each object's byte offset for the
 * cross-reference table written last. open reserves the catalog, page tree and shared resources
 * objects. Between beginPage and endPage, the drawing calls append operators to m_content, which
 * endPage stores as a compressed content stream with its page object. Fonts and images get numbers
 * on first use and are referenced from the one resources object. Images are written at once, while
 * finish writes the fonts as TrueType subsets, with width and ToUnicode tables built from the
 * glyphs noted while drawing, then the remaining objects, xref and trailer, and commits or cancels
 * the file.
 */
#include "report/pdfwriter.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTextLayout>
#include <QtEndian>

#include <set>

namespace report {

namespace {

// Numbers as PDF wants them: up to three decimals, no exponent.
void num(QByteArray& out, double v)
{
    // Rounds to thousandths: 1.5 gives m=1500, the loop strips two zeros leaving 15 with one
    // decimal, and the output is "1.5"; -0.25 gives "-0.25", and any magnitude below 0.0005 gives
    // "0".
    long long m = std::llround(v * 1000);
    if (m == 0) {
        out += '0';
        return;
    }
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    const bool negative = m < 0;
    // Negating in unsigned arithmetic keeps even the most negative value representable.
    unsigned long long u = negative ? -static_cast<unsigned long long>(m) : static_cast<unsigned long long>(m);
    int decimals = 3;
    while (decimals > 0 && u % 10 == 0) { // no trailing zeros
        u /= 10;
        --decimals;
    }
    for (int i = 0; i < decimals; ++i) {
        *--p = char('0' + u % 10);
        u /= 10;
    }
    if (decimals > 0)
        *--p = '.';
    // The do-while emits the leading 0 of values below one.
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative)
        *--p = '-';
    out.append(p, end - p);
}

void hex4(QByteArray& out, quint32 v)
{
    static const char digits[] = "0123456789ABCDEF";
    // Only the low 16 bits are written, matching the two-byte glyph codes of the Identity-H
    // encoding.
    const char buf[4] = {digits[(v >> 12) & 15], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
    out.append(buf, 4);
}

QByteArray nums(std::initializer_list<double> values)
{
    QByteArray out;
    for (double v : values) {
        num(out, v);
        out += ' ';
    }
    return out;
}

QByteArray colorOps(const QColor& c, const char* op)
{
    // Components become 0..1 fractions followed by the operator, e.g. "1 0 0 rg" for a red fill,
    // or RG for the stroke colour.
    return nums({c.redF(), c.greenF(), c.blueF()}) + op + '\n';
}

QByteArray deflate(const QByteArray& data)
{
    QByteArray z = qCompress(data, 1); // fast; text compresses well anyway
    return z.mid(4);                   // qCompress puts the length in front of the zlib stream
}

QByteArray pdfString(const QString& s)
{
    // UTF-16BE with a byte order mark, as hex
    QByteArray out = "<FEFF";
    // Each QChar is one UTF-16 code unit, so a character outside the BMP arrives as its two
    // surrogates in order; "A" becomes <FEFF0041>.
    for (QChar c : s) {
        char buf[5];
        std::snprintf(buf, sizeof buf, "%04X", c.unicode());
        out += buf;
    }
    return out + '>';
}

quint16 be16(const QByteArray& t, int off)
{
    // A read past the end gives 0 instead of touching memory, which the font code relies on for
    // short tables.
    return off + 2 <= t.size() ? qFromBigEndian<quint16>(t.constData() + off) : 0;
}

quint32 be32(const QByteArray& t, int off)
{
    return off + 4 <= t.size() ? qFromBigEndian<quint32>(t.constData() + off) : 0;
}

quint32 checksum(const QByteArray& data)
{
    quint32 sum = 0;
    QByteArray d = data;
    // A table checksum is the wrapping sum of big-endian 32-bit words, with the tail padded by
    // zeros.
    while (d.size() % 4)
        d += '\0';
    for (int i = 0; i < d.size(); i += 4)
        sum += qFromBigEndian<quint32>(d.constData() + i);
    return sum;
}

// A TrueType font holding only the glyphs used (and the parts of composite glyphs); glyph
// numbers stay as in the original, so the text can name glyphs by their original numbers.
QByteArray subsetTrueType(const QRawFont& raw, const std::set<quint32>& used, bool* ok)
{
    *ok = false;
    QByteArray head = raw.fontTable("head");
    const QByteArray maxp = raw.fontTable("maxp");
    const QByteArray loca = raw.fontTable("loca");
    const QByteArray glyf = raw.fontTable("glyf");
    // head must reach past byte 50, where the loca format is stored; a font without glyf and loca
    // outlines is not handled here.
    if (head.size() < 54 || maxp.size() < 6 || loca.isEmpty() || glyf.isEmpty())
        return {};
    const int numGlyphs = be16(maxp, 4);
    const bool longLoca = be16(head, 50) == 1;
    // Gives a glyph's byte range in glyf from loca, where short entries are stored halved. An
    // index beyond numGlyphs or a range outside glyf gives an empty range, so a broken table drops
    // the glyph instead of reading past it.
    auto glyphRange = [&](quint32 g, quint32* start, quint32* end) {
        if (static_cast<int>(g) >= numGlyphs) {
            *start = *end = 0;
            return;
        }
        if (longLoca) {
            *start = be32(loca, g * 4);
            *end = be32(loca, g * 4 + 4);
        } else {
            *start = be16(loca, g * 2) * 2u;
            *end = be16(loca, g * 2 + 2) * 2u;
        }
        if (*end > static_cast<quint32>(glyf.size()) || *start > *end)
            *start = *end = 0;
    };
    // Close over composite glyphs' components.
    std::set<quint32> keep = used;
    // Glyph 0 is always kept, as renderers draw it for missing glyphs.
    keep.insert(0);
    std::vector<quint32> todo(keep.begin(), keep.end());
    while (!todo.empty()) {
        const quint32 g = todo.back();
        todo.pop_back();
        quint32 s, e;
        glyphRange(g, &s, &e);
        // Composite glyphs have a negative contour count in their first word; simple glyphs and
        // empty ranges need no further work.
        if (e - s < 10 || static_cast<qint16>(be16(glyf, s)) >= 0)
            continue;
        int p = static_cast<int>(s) + 10;
        for (;;) {
            const quint16 flags = be16(glyf, p);
            const quint32 component = be16(glyf, p + 2);
            if (keep.insert(component).second)
                todo.push_back(component);
            // A component record holds flags, a glyph index, then two arguments of two bytes each
            // when bit 0 is set (else one byte each), then an optional scale of 2, 4 or 8 bytes;
            // bit 5 means another record follows.
            p += 4 + ((flags & 1) ? 4 : 2);
            if (flags & 8)
                p += 2;
            else if (flags & 0x40)
                p += 4;
            else if (flags & 0x80)
                p += 8;
            if (!(flags & 0x20) || p >= static_cast<int>(e))
                break;
        }
    }
    QByteArray newGlyf, newLoca;
    // loca gets numGlyphs+1 offsets. A dropped glyph repeats the previous offset and so has zero
    // length, which keeps every glyph number in its slot.
    for (int g = 0; g <= numGlyphs; ++g) {
        char off[4];
        qToBigEndian<quint32>(static_cast<quint32>(newGlyf.size()), off);
        newLoca.append(off, 4);
        if (g == numGlyphs)
            break;
        if (keep.count(static_cast<quint32>(g))) {
            quint32 s, e;
            glyphRange(static_cast<quint32>(g), &s, &e);
            newGlyf += glyf.mid(static_cast<int>(s), static_cast<int>(e - s));
            // Each kept glyph is padded to 4 bytes so the long offsets stay aligned.
            while (newGlyf.size() % 4)
                newGlyf += '\0';
        }
    }
    qToBigEndian<quint16>(1, head.data() + 50); // long offsets
    qToBigEndian<quint32>(0, head.data() + 8);  // checksum adjustment left out
    // std::map keeps the tables sorted by tag bytes, and the table directory is written in that
    // order.
    std::map<QByteArray, QByteArray> tables{{"glyf", newGlyf}, {"head", head}, {"loca", newLoca}, {"maxp", maxp}};
    for (const char* tag : {"cvt ", "fpgm", "hhea", "hmtx", "prep"}) {
        const QByteArray t = raw.fontTable(tag);
        if (!t.isEmpty())
            tables[tag] = t;
    }
    // Widths come from hhea and hmtx, so a font without them is refused.
    if (!tables.count("hhea") || !tables.count("hmtx"))
        return {};
    const int n = static_cast<int>(tables.size());
    int entrySelector = 0;
    // entrySelector ends as floor(log2 n): with n=7 tables it stops at 2, searchRange is 64 and
    // the last header field is 7*16-64 = 48.
    while ((2 << entrySelector) <= n)
        ++entrySelector;
    const int searchRange = (1 << entrySelector) * 16;
    QByteArray out(12 + 16 * n, '\0');
    qToBigEndian<quint32>(0x00010000, out.data());
    qToBigEndian<quint16>(static_cast<quint16>(n), out.data() + 4);
    qToBigEndian<quint16>(static_cast<quint16>(searchRange), out.data() + 6);
    qToBigEndian<quint16>(static_cast<quint16>(entrySelector), out.data() + 8);
    qToBigEndian<quint16>(static_cast<quint16>(n * 16 - searchRange), out.data() + 10);
    int i = 0;
    for (const auto& [tag, data] : tables) {
        char* e = out.data() + 12 + 16 * i++;
        std::memcpy(e, tag.constData(), 4);
        qToBigEndian<quint32>(checksum(data), e + 4);
        // Each table starts at the current end of out, which the padding keeps 4-aligned.
        qToBigEndian<quint32>(static_cast<quint32>(out.size()), e + 8);
        qToBigEndian<quint32>(static_cast<quint32>(data.size()), e + 12);
        out += data;
        while (out.size() % 4)
            out += '\0';
    }
    *ok = true;
    return out;
}

} // namespace

// Records that a glyph was drawn, together with the first non-empty text seen for it. A null text
// still creates an empty entry, so the glyph is kept in the subset, and a later call may fill in
// its text.
void PdfWriter::FontEntry::note(quint32 glyph, QChar text)
{
    // Long lists repeat the same few glyphs: most are known and need no look-up at all.
    if (glyph < textKnown.size() && textKnown[glyph])
        return;
    auto it = glyphText.try_emplace(glyph).first;
    if (!text.isNull() && it->second.isEmpty())
        it->second = QString(text);
    if (!it->second.isEmpty()) {
        if (glyph >= textKnown.size())
            textKnown.resize(std::max<size_t>(glyph + 1, 256), false);
        textKnown[glyph] = true;
    }
}

PdfWriter::PdfWriter(const QString& path, const QList<QPair<QByteArray, QString>>& info) : m_file(path), m_info(info) {}

PdfWriter::~PdfWriter() = default;

void PdfWriter::put(const QByteArray& bytes)
{
    // After the first failed write every later put is skipped, so m_error keeps that first error.
    if (m_failed)
        return;
    if (m_file.write(bytes) != bytes.size()) {
        m_failed = true;
        m_error = m_file.errorString();
    }
}

bool PdfWriter::open()
{
    if (!m_file.open(QIODevice::WriteOnly))
        return false;
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // Object 0 is the free head of the xref table. Objects 1, 2 and 3 follow as catalog, page tree
    // and resources, and finish writes them under those ids.
    m_offsets.push_back(0);
    newObject(); // 1: catalog
    m_pagesId = newObject();
    m_resourcesId = newObject();
    return true;
}

int PdfWriter::newObject()
{
    // Only reserves a number; startObject sets the real offset, so an object that is never started
    // keeps offset 0.
    m_offsets.push_back(0);
    return static_cast<int>(m_offsets.size()) - 1;
}

void PdfWriter::startObject(int id)
{
    // pos() is taken before writing, so the offset points at the "id 0 obj" line.
    m_offsets[id] = m_file.pos();
    put(QByteArray::number(id) + " 0 obj\n");
}

void PdfWriter::writeStream(int id, const QByteArray& dict, const QByteArray& data, bool compress)
{
    // /Length is the stored byte count, measured after compression when compression is used.
    const QByteArray body = compress ? deflate(data) : data;
    startObject(id);
    put("<<" + dict + (compress ? " /Filter /FlateDecode" : "") + " /Length " + QByteArray::number(body.size()) +
        " >>\nstream\n");
    put(body);
    put("\nendstream\nendobj\n");
}

void PdfWriter::beginPage(const QSizeF& sizeMm)
{
    // Millimetres to points: 210 mm gives 595.28 pt.
    m_pageSizePt = sizeMm / 25.4 * 72.0;
    m_content.resize(0);
    // The tracked fill matches the fresh page state, so a first black fill is not emitted;
    // m_textFont 0 forces the first text to set Tf.
    m_fill = 0xFF000000; // black, the initial fill colour
    m_textFont = 0;
    // Page coordinates: pixels at 96 dpi, y down from the top.
    m_content += nums({0.75, 0, 0, -0.75, 0, m_pageSizePt.height()}) + "cm\n";
}

void PdfWriter::endPage()
{
    const int contents = newObject();
    // The content stream is written before the page object that names it; both take fresh ids, so
    // images written during the page get ids in between.
    writeStream(contents, QByteArray(), m_content, true);
    const int page = newObject();
    startObject(page);
    put("<< /Type /Page /Parent " + QByteArray::number(m_pagesId) + " 0 R /MediaBox [0 0 " +
        nums({m_pageSizePt.width(), m_pageSizePt.height()}) + "] /Resources " + QByteArray::number(m_resourcesId) +
        " 0 R /Contents " + QByteArray::number(contents) + " 0 R >>\nendobj\n");
    m_pages.push_back(page);
    m_content.resize(0);
}

void PdfWriter::fillRect(const QRectF& r, const QColor& color)
{
    // re f fills a rectangle given as x, y, width and height in the page's pixel space.
    m_content += colorOps(color, "rg") + nums({r.x(), r.y(), r.width(), r.height()}) + "re f\n";
    m_fill = color.rgb();
}

void PdfWriter::setStroke(const QPen& pen)
{
    m_content += colorOps(pen.color(), "RG");
    // A width of 0 or less is drawn as 1 unit.
    const double w = pen.widthF() <= 0 ? 1 : pen.widthF();
    num(m_content, w);
    m_content += " w ";
    m_content += pen.capStyle() == Qt::SquareCap ? "2 J " : (pen.capStyle() == Qt::RoundCap ? "1 J " : "0 J ");
    switch (pen.style()) {
    case Qt::DashLine:
        // Dash lengths scale with the width: w=2 gives [6 2] for a dashed line.
        m_content += "[" + nums({3 * w, 1 * w}) + "] 0 d\n";
        break;
    case Qt::DotLine:
        m_content += "[" + nums({1 * w, 1 * w}) + "] 0 d\n";
        break;
    case Qt::DashDotLine:
        m_content += "[" + nums({3 * w, w, w, w}) + "] 0 d\n";
        break;
    case Qt::DashDotDotLine:
        m_content += "[" + nums({3 * w, w, w, w, w, w}) + "] 0 d\n";
        break;
    default:
        m_content += "[] 0 d\n";
        break;
    }
}

void PdfWriter::strokeLine(const QLineF& l, const QPen& pen)
{
    setStroke(pen);
    m_content += nums({l.x1(), l.y1()}) + "m " + nums({l.x2(), l.y2()}) + "l S\n";
}

void PdfWriter::pathOps(const QPainterPath& path)
{
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::MoveToElement) {
            m_content += nums({e.x, e.y}) + "m\n";
        } else if (e.type == QPainterPath::LineToElement) {
            m_content += nums({e.x, e.y}) + "l\n";
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
            const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            m_content += nums({e.x, e.y, c2.x, c2.y, end.x, end.y}) + "c\n";
            i += 2;
        }
    }
}

void PdfWriter::drawPath(const QPainterPath& path, const QPen& pen, const QBrush& brush)
{
    const bool fill = brush.style() != Qt::NoBrush;
    const bool stroke = pen.style() != Qt::NoPen;
    if (!fill && !stroke)
        return;
    if (fill) {
        m_content += colorOps(brush.color(), "rg");
        m_fill = brush.color().rgb();
    }
    if (stroke)
        setStroke(pen);
    pathOps(path);
    // B fills and then strokes; both filling operators use the nonzero winding rule.
    m_content += fill && stroke ? "B\n" : (fill ? "f\n" : "S\n");
}

void PdfWriter::clipTo(const QRectF& clip)
{
    // re W n sets the clip without painting; callers open a q first, so restore() ends the clip.
    for (double v : {clip.x(), clip.y(), clip.width(), clip.height()}) {
        num(m_content, v);
        m_content += ' ';
    }
    m_content += "re W n\n";
}

void PdfWriter::drawImage(const QRectF& target, const QImage& image, const QRectF& clip)
{
    if (image.isNull())
        return;
    // cacheKey identifies the image, so the same QImage drawn again reuses its stored XObject.
    int number = m_images.value(image.cacheKey(), 0);
    if (!number) {
        number = static_cast<int>(m_imageObjects.size()) + 1;
        const int id = newObject();
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        QByteArray dict = " /Type /XObject /Subtype /Image /Width " + QByteArray::number(rgb.width()) + " /Height " +
                          QByteArray::number(rgb.height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8";
        QByteArray jpeg;
        // Above 40000 pixels, e.g. 201 by 200, the image is stored as JPEG at quality 90; a failed
        // encode falls back to the raw path.
        if (static_cast<qint64>(rgb.width()) * rgb.height() > 40000) {
            // large pictures (scans) as JPEG
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(90);
            if (!writer.write(rgb))
                jpeg.clear();
        }
        if (!jpeg.isEmpty()) {
            writeStream(id, dict + " /Filter /DCTDecode", jpeg, false);
        } else {
            QByteArray raw;
            raw.reserve(rgb.width() * rgb.height() * 3);
            // Rows are copied one at a time because scan lines may be padded beyond width*3 bytes.
            for (int y = 0; y < rgb.height(); ++y)
                raw.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
            writeStream(id, dict, raw, true);
        }
        m_images.insert(image.cacheKey(), number);
        m_imageObjects.emplace_back(number, id);
    }
    m_content += "q\n";
    if (!clip.isEmpty())
        clipTo(clip);
    // Images are drawn into the unit square; this matrix scales it to the target and flips it,
    // since page y grows downward.
    m_content += nums({target.width(), 0, 0, -target.height(), target.x(), target.y() + target.height()}) + "cm /Im" +
                 QByteArray::number(number) + " Do\n";
    restore();
}

PdfWriter::FontEntry& PdfWriter::font(const QRawFont& raw)
{
    // Recently used raw fonts are searched newest first; equal fonts share one entry.
    for (auto it = m_rawFonts.rbegin(); it != m_rawFonts.rend(); ++it)
        if (it->first == raw)
            return *it->second;
    // Raw fonts at different sizes map to one entry by family, style name, weight and style, so
    // one font object serves all sizes.
    const QString key = raw.familyName() + u'|' + raw.styleName() + u'|' + QString::number(raw.weight()) + u'|' +
                        QString::number(int(raw.style()));
    FontEntry* f = m_fontByKey.value(key, nullptr);
    if (m_rawFonts.size() >= 64) // bounded, whatever the raw fonts drawn with
        m_rawFonts.erase(m_rawFonts.begin(), m_rawFonts.begin() + 32);
    if (f) {
        m_rawFonts.emplace_back(raw, f);
        return *f;
    }
    auto entry = std::make_unique<FontEntry>();
    entry->number = static_cast<int>(m_fonts.size()) + 1;
    entry->objectId = newObject();
    entry->raw = raw;
    // A font without glyf cannot be subset here, so finish will fail.
    if (raw.fontTable("glyf").isEmpty())
        m_unsupportedFont = true;
    entry->italicFace = be16(raw.fontTable("head"), 44) & 2; // macStyle italic
    f = entry.get();
    m_fonts.push_back(std::move(entry));
    m_fontByKey.insert(key, f);
    m_rawFonts.emplace_back(raw, f);
    return *f;
}

void PdfWriter::drawGlyphs(const QPointF& origin, const QGlyphRun& run, const QString& text, const QColor& color,
                           const QRectF& clip, bool italic)
{
    const QList<quint32> glyphs = run.glyphIndexes();
    if (glyphs.isEmpty())
        return;
    const QRawFont raw = run.rawFont();
    FontEntry& f = font(raw);
    // Remember what each glyph shows; with one glyph per character this is exact.
    if (text.size() == glyphs.size())
        for (int i = 0; i < glyphs.size(); ++i)
            f.note(glyphs[i], text[i]);
    else
        for (quint32 g : glyphs)
            f.note(g, QChar());
    if (!clip.isEmpty()) {
        m_content += "q\n";
        clipTo(clip);
    }
    const QList<QPointF> pos = run.positions();
    const double size = raw.pixelSize();
    // The fill colour is emitted only when it differs from the tracked one; restore() makes the
    // tracked colour unknown.
    if (color.rgb() != m_fill) {
        m_content += colorOps(color, "rg");
        m_fill = color.rgb();
    }
    m_content += "BT ";
    // Tf is skipped when font and size are unchanged since the last text written at this state
    // level.
    if (f.number != m_textFont || size != m_textSize) {
        m_content += "/F" + QByteArray::number(f.number) + ' ';
        num(m_content, size);
        m_content += " Tf ";
        m_textFont = f.number;
        m_textSize = size;
    }
    // One run, its glyphs advanced by the font's widths; a new run where the layout placed a glyph
    // elsewhere. Runs made for a text (given) are placed by those widths already.
    const bool natural = !text.isEmpty();
    // Advances are needed only to find breaks in layout runs and to size underline and strikeout
    // lines.
    const QList<QPointF> advances =
        natural && !run.underline() && !run.strikeOut() ? QList<QPointF>() : raw.advancesForGlyphIndexes(glyphs);
    // Slant by hand when italic is wanted and the face is upright (no italic face installed).
    const double slant = (italic || raw.style() != QFont::StyleNormal) && !f.italicFace ? 0.2 : 0;
    int i = 0;
    while (i < glyphs.size()) {
        const QPointF start = origin + pos[i];
        // The text matrix is [1 0 slant -1 x y]: the -1 turns glyphs upright again in the y-down
        // page space, and a slant of 0.2 shears them.
        for (double v : {1.0, 0.0, slant, -1.0, start.x(), start.y()}) {
            num(m_content, v);
            m_content += ' ';
        }
        m_content += "Tm <";
        double x = pos[i].x();
        int j = i;
        for (; j < glyphs.size(); ++j) {
            // For layout runs, a glyph that sits more than 0.01 pixels away from where the
            // previous advances lead starts a new Tm and Tj; text given by the caller is written
            // as one string.
            if (!natural && j > i && (std::abs(pos[j].x() - x) > 0.01 || std::abs(pos[j].y() - pos[i].y()) > 0.01))
                break;
            hex4(m_content, glyphs[j]);
            if (!natural)
                x += advances[j].x();
        }
        m_content += "> Tj ";
        i = j;
    }
    m_content += "ET\n";
    if (run.underline() || run.strikeOut()) {
        // The line length runs from the first glyph's origin to the end of the last glyph's
        // advance.
        const double width = pos.last().x() + advances.last().x() - pos.first().x();
        QPen pen(color);
        pen.setWidthF(std::max(0.5, size / 14));
        pen.setCapStyle(Qt::FlatCap);
        const QPointF base = origin + pos.first();
        if (run.underline())
            strokeLine(QLineF(base + QPointF(0, size / 8), base + QPointF(width, size / 8)), pen);
        if (run.strikeOut())
            strokeLine(QLineF(base - QPointF(0, raw.xHeight() / 2), base + QPointF(width, -raw.xHeight() / 2)), pen);
    }
    if (!clip.isEmpty())
        restore();
}

void PdfWriter::restore()
{
    m_content += "Q\n";
    // After Q the fill colour and text font revert to their values at the matching q, which the
    // tracker does not know, so both are forced to be written again.
    m_fill = kUnknownFill;
    m_textFont = 0;
}

void PdfWriter::pushTransform(const QTransform& t)
{
    // q saves the state, so popTransform's Q undoes the concatenated matrix.
    m_content += "q\n" + nums({t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}) + "cm\n";
}

void PdfWriter::popTransform()
{
    restore();
}

void PdfWriter::drawText(const QRectF& rect, int flags, const QString& textIn, const QFont& qfont, const QColor& color)
{
    QString text = textIn;
    // Line breaks become QChar::LineSeparator, so QTextLayout breaks lines without starting new
    // paragraphs.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, qfont);
    QTextOption option(Qt::Alignment(flags & Qt::AlignHorizontal_Mask));
    option.setWrapMode((flags & Qt::TextWordWrap) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    // Lines are stacked from y=0; y ends as the total text height used for vertical alignment.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(rect.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    double top = rect.top();
    // In a rect 100 pixels high holding 40 pixels of text, AlignBottom starts the text at top+60
    // and AlignVCenter at top+30.
    if (flags & Qt::AlignBottom)
        top = rect.bottom() - y;
    else if (flags & Qt::AlignVCenter)
        top = rect.top() + (rect.height() - y) / 2;
    const QPointF origin(rect.left(), top);
    // The glyphs of each run and the characters they come from, so that the text can be found again.
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        // Maps the whole text, character by character, into this run's font, so each glyph gets a
        // character even though the run is drawn without text; only this one-glyph-per-character
        // mapping is recorded.
        const QList<quint32> fromText = run.rawFont().glyphIndexesForString(text);
        FontEntry& f = font(run.rawFont());
        for (int i = 0; i < fromText.size() && i < text.size(); ++i)
            f.note(fromText[i], text[i]);
        // An empty text makes drawGlyphs place glyphs by the layout's positions; the clip is one
        // pixel larger on each side so edge glyphs are not cut.
        drawGlyphs(origin, run, QString(), color, rect.adjusted(-1, -1, 1, 1), qfont.italic());
    }
}

void PdfWriter::writeFont(const FontEntry& f)
{
    std::set<quint32> used;
    // Every glyph noted while drawing is part of the subset, whether or not it has text.
    for (const auto& [g, t] : f.glyphText)
        used.insert(g);
    bool ok = false;
    const QByteArray file = subsetTrueType(f.raw, used, &ok);
    // A failed subset still writes the objects, but finish will then cancel the file.
    if (!ok)
        m_unsupportedFont = true;
    const QByteArray head = f.raw.fontTable("head");
    const QByteArray hhea = f.raw.fontTable("hhea");
    // units() converts font units to 1000 per em: with 2048 units per em, 1854 becomes 905.
    const double upm = std::max<quint16>(1, be16(head, 18));
    auto units = [&](int v) { return QByteArray::number(qRound(v * 1000.0 / upm)); };
    QByteArray name =
        f.raw.familyName().toLatin1() + (f.raw.styleName().isEmpty() ? "" : "-" + f.raw.styleName().toLatin1());
    name.replace(' ', "");
    QByteArray tag = "LDR";
    // Three letters come from f.number, lowest base-26 digit first: number 1 appends B, A, A and
    // 27 appends B, B, A, giving each font its own subset tag.
    for (int n = f.number, i = 0; i < 3; ++i, n /= 26)
        tag += char('A' + n % 26);
    name = tag + '+' + name;

    const int cid = newObject(), descriptor = newObject(), fontFile = newObject(), toUnicode = newObject();
    startObject(f.objectId);
    put("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [" +
        QByteArray::number(cid) + " 0 R] /ToUnicode " + QByteArray::number(toUnicode) + " 0 R >>\nendobj\n");

    QRawFont unitFont = f.raw;
    // At 1000 pixels the advances are in thousandths of an em, the unit that /W uses.
    unitFont.setPixelSize(1000);
    QList<quint32> glyphList(used.begin(), used.end());
    const QList<QPointF> widths = unitFont.advancesForGlyphIndexes(glyphList);
    QByteArray w = "[";
    for (int i = 0; i < glyphList.size(); ++i)
        w += QByteArray::number(glyphList[i]) + " [" + QByteArray::number(qRound(widths[i].x())) + "] ";
    w += ']';
    startObject(cid);
    put("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
        QByteArray::number(descriptor) + " 0 R /CIDToGIDMap /Identity /W " + w + " >>\nendobj\n");
    startObject(descriptor);
    // 32 marks a nonsymbolic font and 64 an italic one.
    const int flagsValue = 32 | (f.italicFace ? 64 : 0);
    put("<< /Type /FontDescriptor /FontName /" + name + " /Flags " + QByteArray::number(flagsValue) + " /FontBBox [" +
        units(qint16(be16(head, 36))) + ' ' + units(qint16(be16(head, 38))) + ' ' + units(qint16(be16(head, 40))) +
        ' ' + units(qint16(be16(head, 42))) + "] /ItalicAngle " + (f.italicFace ? "-12" : "0") + " /Ascent " +
        units(qint16(be16(hhea, 4))) + " /Descent " + units(qint16(be16(hhea, 6))) + " /CapHeight " +
        units(qint16(be16(hhea, 4))) + " /StemV 80 /FontFile2 " + QByteArray::number(fontFile) + " 0 R >>\nendobj\n");
    // /Length1 gives the font's length before compression.
    writeStream(fontFile, " /Length1 " + QByteArray::number(file.size()), file, true);

    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<quint32, QString>> mapped;
    for (const auto& [g, t] : f.glyphText)
        if (!t.isEmpty())
            mapped.emplace_back(g, t);
    // Entries are written in blocks of at most 100, the limit for one beginbfchar section.
    for (size_t i = 0; i < mapped.size(); i += 100) {
        const size_t end = std::min(mapped.size(), i + 100);
        cmap += QByteArray::number(static_cast<int>(end - i)) + " beginbfchar\n";
        for (size_t k = i; k < end; ++k) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%04X> ", mapped[k].first & 0xFFFF);
            cmap += buf;
            // Strips "<FEFF" from the hex string and puts back the '<', so "A" maps as <0041>.
            cmap += pdfString(mapped[k].second).mid(5).prepend('<') + '\n';
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    writeStream(toUnicode, QByteArray(), cmap, true);
}

bool PdfWriter::finish()
{
    // Fonts are written first because writing them allocates new object ids; the resources
    // dictionary refers to the ids reserved in font().
    for (const auto& f : m_fonts)
        writeFont(*f);
    startObject(m_resourcesId);
    QByteArray res = "<< /ProcSet [/PDF /Text /ImageC] /Font <<";
    for (const auto& f : m_fonts)
        res += " /F" + QByteArray::number(f->number) + ' ' + QByteArray::number(f->objectId) + " 0 R";
    res += " >> /XObject <<";
    for (const auto& [number, id] : m_imageObjects)
        res += " /Im" + QByteArray::number(number) + ' ' + QByteArray::number(id) + " 0 R";
    res += " >> >>\nendobj\n";
    put(res);
    startObject(m_pagesId);
    QByteArray kids;
    for (int p : m_pages)
        kids += QByteArray::number(p) + " 0 R ";
    put("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(m_pages.size()) + " >>\nendobj\n");
    startObject(1);
    put("<< /Type /Catalog /Pages " + QByteArray::number(m_pagesId) + " 0 R >>\nendobj\n");
    const int info = newObject();
    startObject(info);
    QByteArray infoDict = "<<";
    for (const auto& [key, value] : m_info)
        if (!value.isEmpty())
            infoDict += " /" + key + ' ' + pdfString(value);
    put(infoDict + " /Producer " + pdfString(QStringLiteral("Ledrana")) + " >>\nendobj\n");
    const qint64 xref = m_file.pos();
    // The xref lists every id with a 10-digit offset, headed by free entry 0.
    QByteArray table = "xref\n0 " + QByteArray::number(m_offsets.size()) + "\n0000000000 65535 f \n";
    for (size_t i = 1; i < m_offsets.size(); ++i) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%010lld 00000 n \n", static_cast<long long>(m_offsets[i]));
        table += buf;
    }
    put(table);
    put("trailer\n<< /Size " + QByteArray::number(m_offsets.size()) + " /Root 1 0 R /Info " + QByteArray::number(info) +
        " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    // On an unsupported font or a write error the file is cancelled; m_error is set here only for
    // a flush error, so an earlier message is kept.
    if (m_unsupportedFont || m_failed || !m_file.flush()) {
        if (!m_failed && !m_unsupportedFont)
            m_error = m_file.errorString();
        m_file.cancelWriting();
        return false;
    }
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

} // namespace report

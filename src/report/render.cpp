// Painting of laid-out pages with QPainter.
#include "report/canvas.h"
#include "report/engine.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>

namespace report {

namespace {

QPen framePen(const Frame& f)
{
    // An invalid frame colour falls back to black. Double is a solid pen here; drawFrameLine draws
    // the second line. Square caps lengthen each line by half its width, so sides that meet close
    // the corner.
    QPen pen(f.color.isValid() ? f.color : QColor(Qt::black));
    pen.setWidthF(f.width);
    switch (f.style) {
    case Frame::Style::Solid:
    case Frame::Style::Double:
        pen.setStyle(Qt::SolidLine);
        break;
    case Frame::Style::Dash:
        pen.setStyle(Qt::DashLine);
        break;
    case Frame::Style::Dot:
        pen.setStyle(Qt::DotLine);
        break;
    case Frame::Style::DashDot:
        pen.setStyle(Qt::DashDotLine);
        break;
    case Frame::Style::DashDotDot:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    }
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

void drawFrameLine(Canvas& p, const Frame& f, const QLineF& line, const QPointF& inward)
{
    if (f.style == Frame::Style::Double) {
        QPen pen = framePen(f);
        const double w = std::max(0.5, f.width / 3);
        pen.setWidthF(w);
        p.strokeLine(line, pen);
        p.strokeLine(line.translated(inward * (f.width > 1 ? f.width : 2)), pen);
        return;
    }
    p.strokeLine(line, framePen(f));
}

void drawFrame(Canvas& p, const Frame& f, const QRectF& r)
{
    // typ bits: 1 left, 2 right, 4 top, 8 bottom; each inward vector points into the rect, so the
    // second line of a double frame stays inside.
    if (f.typ == 0)
        return;
    if (f.typ & 1)
        drawFrameLine(p, f, QLineF(r.topLeft(), r.bottomLeft()), QPointF(1, 0));
    if (f.typ & 2)
        drawFrameLine(p, f, QLineF(r.topRight(), r.bottomRight()), QPointF(-1, 0));
    if (f.typ & 4)
        drawFrameLine(p, f, QLineF(r.topLeft(), r.topRight()), QPointF(0, 1));
    if (f.typ & 8)
        drawFrameLine(p, f, QLineF(r.bottomLeft(), r.bottomRight()), QPointF(0, -1));
}

void drawPicture(Canvas& p, const QImage& img, const ReportObject& o, const QRectF& r)
{
    if (img.isNull())
        return;
    // A stretched picture fills r, or fits inside it keeping its aspect when asked (a 200×100
    // image in a 50×50 box becomes 50×25); an unstretched one keeps its pixel size and is clipped
    // to r.
    QRectF target;
    if (o.stretched) {
        QSizeF size = r.size();
        if (o.keepAspectRatio)
            size = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
        target = QRectF(r.topLeft(), size);
    } else {
        target = QRectF(r.topLeft(), QSizeF(img.size())); // one image pixel = one pixel at 96 dpi
    }
    if (o.center)
        target.moveCenter(r.center());
    p.drawImage(target, img, o.stretched ? QRectF() : r);
}

// Turns what is painted next by rotation degrees counterclockwise about rect's centre (until
// popTransform) and returns the box to paint in, centred on the origin: rect itself for half
// turns, its sides swapped when the turn is nearer a quarter (90°, 270°).
QRectF pushTurn(Canvas& p, const QRectF& rect, int rotation)
{
    // Brings any angle, negative too, into 0..179: -90 gives 90, 270 gives 90, 180 gives 0.
    const int turn = (rotation % 180 + 180) % 180;
    const QSizeF box = turn > 45 && turn < 135 ? rect.size().transposed() : rect.size();
    QTransform t;
    t.translate(rect.center().x(), rect.center().y());
    t.rotate(-rotation); // the page's y axis points down: a negative angle turns counterclockwise
    p.pushTransform(t);
    // The transform moved the origin to rect's centre, so the box is centred on the origin.
    return {QPointF(-box.width() / 2, -box.height() / 2), box};
}

} // namespace

// A text that fits on one line is drawn as a run of glyphs straight from the font's character
// map: no shaping, which is what makes long lists export quickly. Texts with characters the
// font lacks, more lines, or justification go through QPainter's text layout instead.
bool PreparedReport::drawSingleLine(Canvas& p, const CompiledObject& co, const QRectF& inner, const QString& text) const
{
    // False sends the caller to drawText: no usable raw font, justification, or a newline.
    if (!co.rawFont.isValid() || (co.flags & Qt::AlignJustify) || text.contains(u'\n'))
        return false;
    const QList<quint32> glyphs = co.rawFont.glyphIndexesForString(text);
    // Glyph 0 is the font's missing glyph, so any character the font lacks takes the layout path.
    if (glyphs.isEmpty() || glyphs.contains(0))
        return false;
    QList<QPointF> advances = co.rawFont.advancesForGlyphIndexes(glyphs);
    double width = 0;
    QList<QPointF> positions;
    positions.reserve(advances.size());
    // Positions are running sums of advances: advances 5, 6, 4 give x 0, 5, 11 and a width of 15.
    for (const QPointF& a : advances) {
        positions.append(QPointF(width, 0));
        width += a.x();
    }
    // Overflowing text without word wrap stays one line and is clipped below; the 0.5 absorbs
    // rounding.
    if (width > inner.width() + 0.5 && (co.flags & Qt::TextWordWrap))
        return false; // wraps onto more lines
    // With inner 100 wide and text 60 wide, centring gives x = left + 20 and right alignment left
    // + 40.
    double x = inner.left();
    if (co.flags & Qt::AlignRight)
        x = inner.right() - width;
    else if (co.flags & Qt::AlignHCenter)
        x = inner.left() + (inner.width() - width) / 2;
    // y is the baseline: the ascent below the top unless aligned to the bottom or centred
    // vertically.
    double y = inner.top() + co.ascent;
    if (co.flags & Qt::AlignBottom)
        y = inner.bottom() - co.descent;
    else if (co.flags & Qt::AlignVCenter)
        y = inner.top() + (inner.height() - co.ascent - co.descent) / 2 + co.ascent;
    QGlyphRun run;
    run.setRawFont(co.rawFont);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    run.setUnderline(co.font.underline());
    run.setStrikeOut(co.font.strikeOut());
    // Text that fits gets an empty rect and no clip; overflowing text is clipped to inner widened
    // by 1 on each side.
    const bool clip = width > inner.width() + 0.5 || co.ascent + co.descent > inner.height() + 2;
    p.drawGlyphs(QPointF(x, y), run, text, co.textColor, clip ? inner.adjusted(-1, -1, 1, 1) : QRectF(),
                 co.font.italic());
    return true;
}

void PreparedReport::paintMemo(Canvas& p, const CompiledObject& co, const QRectF& rectIn, const EvalEnv& e,
                               bool stretchedBand, const QColor& fill) const
{
    const ReportObject& o = *co.obj;
    QRectF rect = rectIn;
    // Only upright memos are measured; rect may grow here and the fill, text and frame all use the
    // grown rect.
    const QString text = memoText(co, e);
    const bool upright = o.rotation % 180 == 0;      // lines run across the memo's width
    if (o.autoWidth && upright && !text.isEmpty()) { // as wide as its longest line
        QFontMetricsF fm(co.font);
        double widest = 0;
        for (const QString& line : text.split(u'\n'))
            widest = std::max(widest, fm.horizontalAdvance(line));
        // Width is the widest line plus the gaps on both sides plus 1: widest 80 with gapX 2 gives
        // 85.
        rect.setWidth(widest + 2 * o.gapX + 1);
    }
    if (stretchedBand && upright && !text.isEmpty()) {
        QFontMetricsF fm(co.font);
        // A near-unbounded height lets boundingRect wrap all lines; the width is at least 1, and
        // the height only grows, never shrinks.
        QRectF need =
            fm.boundingRect(QRectF(0, 0, std::max(1.0, rect.width() - 2 * o.gapX), 1e6), co.flags | Qt::AlignTop, text);
        rect.setHeight(std::max(rect.height(), need.height() + 2 * o.gapY));
    }
    if (fill.isValid())
        p.fillRect(rect, fill);
    if (!text.isEmpty()) {
        // A turned memo lays its text out as an unrotated one whose box is then turned: a
        // quarter turn lays the lines along the memo's height, the first line at its left edge
        // for 90°.
        const QRectF box = o.rotation == 0 ? rect : pushTurn(p, rect, o.rotation);
        const QRectF inner = box.adjusted(o.gapX, o.gapY, -o.gapX, -o.gapY);
        if (!drawSingleLine(p, co, inner, text))
            p.drawText(inner, co.flags, text, co.font, co.textColor);
        // Pops only what pushTurn pushed, which happens only for a nonzero rotation.
        if (o.rotation != 0)
            p.popTransform();
    }
    // The frame goes on the unturned rect, after the text.
    drawFrame(p, o.frame, rect);
}

void PreparedReport::paintObject(Canvas& p, const CompiledObject& co, const QRectF& rectIn, const EvalEnv& e,
                                 bool stretchedBand) const
{
    const ReportObject& o = *co.obj;
    // When the highlight condition holds, the highlighted variant is painted instead, filled with
    // the highlight fill or, without one, the object's colour.
    if (co.highlighted && m_program.eval(co.highlightNode, e).toBool()) {
        paintMemo(p, *co.highlighted, rectIn, e, stretchedBand,
                  o.highlight.fill.isValid() ? o.highlight.fill : o.color);
        return;
    }
    QRectF rect = rectIn;
    switch (o.kind) {
    case ReportObject::Kind::Memo:
        paintMemo(p, co, rect, e, stretchedBand, o.color);
        break;
    case ReportObject::Kind::Line: {
        const QPen pen = framePen(o.frame);
        // A non-diagonal line runs along the top edge when at least as wide as tall, otherwise
        // down the left edge.
        if (o.diagonal)
            p.strokeLine(QLineF(rect.topLeft(), rect.bottomRight()), pen);
        else if (o.width >= o.height)
            p.strokeLine(QLineF(rect.left(), rect.top(), rect.right(), rect.top()), pen);
        else
            p.strokeLine(QLineF(rect.left(), rect.top(), rect.left(), rect.bottom()), pen);
        break;
    }
    case ReportObject::Kind::Shape: {
        QPen pen = framePen(o.frame);
        pen.setCapStyle(Qt::FlatCap);
        const QBrush brush = o.color.isValid() ? QBrush(o.color) : QBrush(Qt::NoBrush);
        QPainterPath path;
        switch (o.shape) {
        case ShapeKind::Rectangle:
            path.addRect(rect);
            break;
        case ShapeKind::RoundRectangle: {
            // A radius of an eighth of the shorter side: 80×40 gives 5.
            const double radius = std::min(rect.width(), rect.height()) / 8;
            path.addRoundedRect(rect, radius, radius);
            break;
        }
        case ShapeKind::Ellipse:
            path.addEllipse(rect);
            break;
        case ShapeKind::Triangle:
            path.addPolygon(QPolygonF({QPointF(rect.center().x(), rect.top()), rect.bottomRight(), rect.bottomLeft(),
                                       QPointF(rect.center().x(), rect.top())}));
            break;
        case ShapeKind::Diamond:
            path.addPolygon(
                QPolygonF({QPointF(rect.center().x(), rect.top()), QPointF(rect.right(), rect.center().y()),
                           QPointF(rect.center().x(), rect.bottom()), QPointF(rect.left(), rect.center().y()),
                           QPointF(rect.center().x(), rect.top())}));
            break;
        case ShapeKind::Diagonal1:
            // Diagonals are stroked at once and leave the path empty, so drawPath is skipped for
            // them.
            p.strokeLine(QLineF(rect.bottomLeft(), rect.topRight()), pen);
            break;
        case ShapeKind::Diagonal2:
            p.strokeLine(QLineF(rect.topLeft(), rect.bottomRight()), pen);
            break;
        }
        if (!path.isEmpty())
            p.drawPath(path, pen, brush);
        break;
    }
    case ReportObject::Kind::Picture: {
        if (co.isField) {
            if (co.fieldIndex >= 0 && m_sources[co.fieldDataset]) {
                const DataSource* src = m_sources[co.fieldDataset];
                // The row comes from the environment only when the field's dataset is the row
                // dataset, else row 0; rows out of range draw nothing, and bytes QImage cannot
                // decode give a null image that drawPicture skips.
                const int row = co.fieldDataset == e.rowDataset ? e.row : 0;
                if (row >= 0 && row < src->rowCount())
                    drawPicture(p, QImage::fromData(src->value(row, co.fieldIndex).toByteArray()), o, rect);
            }
        } else if (o.picture.isNull() && co.fileImage.isNull() && o.metafile) {
            // a metafile cannot be drawn here: a grey placeholder keeps its place on the page
            p.fillRect(rect, QColor(0xE0, 0xE0, 0xE0));
            QPen pen(QColor(0x90, 0x90, 0x90));
            p.strokeLine(QLineF(rect.topLeft(), rect.bottomRight()), pen);
            p.strokeLine(QLineF(rect.bottomLeft(), rect.topRight()), pen);
        } else {
            // An embedded picture wins over one loaded from a file.
            drawPicture(p, o.picture.isNull() ? co.fileImage : o.picture, o, rect);
        }
        drawFrame(p, o.frame, rect);
        break;
    }
    case ReportObject::Kind::Barcode:
        paintBarcode(p, co, rect, e);
        drawFrame(p, o.frame, rect);
        break;
    case ReportObject::Kind::Unsupported:
        // Unsupported objects paint nothing; unsupportedNote names them.
        break;
    }
}

void PreparedReport::paintBarcode(Canvas& p, const CompiledObject& co, const QRectF& rectIn, const EvalEnv& e) const
{
    const ReportObject& o = *co.obj;
    // The background fills the unturned rect; only the symbol is turned.
    if (o.color.isValid())
        p.fillRect(rectIn, o.color);
    if (o.rotation == 0) {
        paintBarcodeSymbol(p, co, rectIn, e);
        return;
    }
    paintBarcodeSymbol(p, co, pushTurn(p, rectIn, o.rotation), e); // turned whole within its box
    p.popTransform();
}

void PreparedReport::paintBarcodeSymbol(Canvas& p, const CompiledObject& co, const QRectF& rect, const EvalEnv& e) const
{
    const ReportObject& o = *co.obj;
    // Data comes from the expression when one is compiled, else from the memo text; empty data
    // draws nothing.
    const QString data = co.exprNode >= 0 ? m_program.eval(co.exprNode, e).toString(m_fs) : memoText(co, e);
    if (data.isEmpty())
        return;
    const BarcodeSymbol symbol = encodeBarcode(co.barcode, data);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    // An encoding error or a symbol with no size shows the data in red instead.
    if (!symbol.error.isEmpty() || symbol.size.isEmpty()) {
        // what cannot be encoded is shown as text, so the sheet says what is wrong
        p.drawText(rect, Qt::AlignCenter | Qt::TextWordWrap, data, font, Qt::red);
        return;
    }
    // Readable text only under linear symbols, at most 14 high or a third of the rect: a rect 30
    // high gives 10.
    const double textHeight = o.showText && !symbol.twoDimensional ? std::min(14.0, rect.height() / 3) : 0;
    QRectF area = rect.adjusted(0, 0, 0, -textHeight);
    // Bars are in module units: linear symbols stretch to fill the area, two-dimensional ones take
    // the smaller scale; a 21×21 symbol in a 100×60 area gets modules 60/21 ≈ 2.86 wide, a 60
    // square centred.
    double sx = area.width() / symbol.size.width(), sy = area.height() / symbol.size.height();
    if (symbol.twoDimensional) { // square modules, the symbol centred
        sx = sy = std::min(sx, sy);
        const QSizeF size(symbol.size.width() * sx, symbol.size.height() * sy);
        area = QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
    }
    for (const QRectF& bar : symbol.bars)
        p.fillRect(
            QRectF(area.left() + bar.left() * sx, area.top() + bar.top() * sy, bar.width() * sx, bar.height() * sy),
            Qt::black);
    if (textHeight > 0)
        p.drawText(QRectF(rect.left(), rect.bottom() - textHeight, rect.width(), textHeight),
                   Qt::AlignHCenter | Qt::AlignTop, data, font, Qt::black);
}

void PreparedReport::paintPage(int page, QPainter& painter) const
{
    // Save and restore keep the render hints from leaking to the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    PainterCanvas canvas(painter);
    paintPage(page, canvas);
    painter.restore();
}

void PreparedReport::paintPage(int page, Canvas& p) const
{
    // A page out of range, or one without a design page, draws nothing.
    if (page < 0 || page >= pageCount())
        return;
    const Page& pg = m_pages[page];
    if (pg.designPage < 0)
        return;
    const ReportPage& dp = *m_design.pages[pg.designPage];
    const QPointF origin(mm(dp.leftMargin), mm(dp.topMargin));
    // Page objects are painted under the bands, in an environment for the page's dataset row and
    // its 1-based number.
    if (pg.pageObjects) {
        EvalEnv e = env(pg.dataset, pg.row, page + 1);
        for (const CompiledObject& co : m_pageObjects[pg.designPage])
            paintObject(p, co, co.obj->rect().translated(origin), e, false);
    }
    // Each page owns the placed bands pg.first to pg.first + count - 1.
    for (int i = pg.first; i < pg.first + pg.count; ++i) {
        const Placed& pl = m_placed[i];
        const CompiledBand& cb = m_bands[pl.band];
        const EvalEnv e = placedEnv(pl, page + 1);
        const QRectF bandRect(origin + QPointF(cb.band->left, pl.y), QSizeF(cb.band->width, pl.height));
        for (const CompiledObject& co : cb.objects) {
            const QRectF rect = printedRect(co, bandRect, cb.band->stretched, e);
            // An ActualHeight object whose printed height came out 0 is not painted.
            if (rect.height() > 0 || co.obj->stretchMode != ReportObject::Stretch::ActualHeight)
                paintObject(p, co, rect, e, cb.band->stretched);
        }
    }
}

void PainterCanvas::fillRect(const QRectF& rect, const QColor& color)
{
    m_p.fillRect(rect, color);
}

void PainterCanvas::strokeLine(const QLineF& line, const QPen& pen)
{
    m_p.setPen(pen);
    m_p.drawLine(line);
}

void PainterCanvas::drawPath(const QPainterPath& path, const QPen& pen, const QBrush& brush)
{
    m_p.setPen(pen);
    m_p.setBrush(brush);
    m_p.drawPath(path);
    m_p.setBrush(Qt::NoBrush);
}

void PainterCanvas::drawImage(const QRectF& target, const QImage& image, const QRectF& clip)
{
    // An empty clip means no clip; save and restore keep the clip to this one image.
    if (!clip.isEmpty()) {
        m_p.save();
        m_p.setClipRect(clip);
    }
    m_p.drawImage(target, image);
    if (!clip.isEmpty())
        m_p.restore();
}

void PainterCanvas::drawGlyphs(const QPointF& origin, const QGlyphRun& run, const QString&, const QColor& color,
                               const QRectF& clip, bool italic)
{
    if (!clip.isEmpty()) {
        m_p.save();
        m_p.setClipRect(clip);
    }
    m_p.setPen(color);
    // Raw fonts of a synthesized italic are slanted by their engine already.
    if (italic && run.rawFont().style() == QFont::StyleNormal) {
        m_p.save();
        m_p.translate(origin);
        m_p.shear(-0.2, 0);
        m_p.drawGlyphRun(QPointF(), run);
        m_p.restore();
    } else {
        m_p.drawGlyphRun(origin, run);
    }
    if (!clip.isEmpty())
        m_p.restore();
}

void PainterCanvas::pushTransform(const QTransform& transform)
{
    // Saves before combining the transform, so the restore in popTransform undoes just this one;
    // every push needs its pop.
    m_p.save();
    m_p.setTransform(transform, true);
}

void PainterCanvas::popTransform()
{
    m_p.restore();
}

void PainterCanvas::drawText(const QRectF& rect, int flags, const QString& text, const QFont& font, const QColor& color)
{
    // Font and pen are set on each call, since the other methods change the pen.
    m_p.setFont(font);
    m_p.setPen(color);
    m_p.drawText(rect, flags, text);
}

} // namespace report

#pragma once

#include "report/barcode.h"
#include "report/datasource.h"
#include "report/design.h"
#include "report/expression.h"

#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace report {

class Canvas;

// A design compiled against its data and laid out into pages. Pages are only measured here;
// each is painted when it is shown, printed or exported.
class PreparedReport
{
public:
    struct Source
    {
        QString alias;
        const DataSource* source = nullptr;
        // A link to the current record of another dataset: {own field, master field} pairs.
        QString master;
        QList<QPair<QString, QString>> keys;
    };

    // Compiles every text and lays out all pages with the given formats; throws ReportError
    // naming the object at fault.
    PreparedReport(const Design& design, const std::vector<Source>& sources, const QHash<QString, QVariant>& values,
                   const FormatSettings& formats = FormatSettings::current());
    // Compiles only: the pages are laid out by a later layOut().
    struct Deferred
    {
    };
    PreparedReport(const Design& design, const std::vector<Source>& sources, const QHash<QString, QVariant>& values,
                   const FormatSettings& formats, Deferred);
    // Lays out the pages of a deferred report; pageDone(n) runs each time the n-th page is
    // complete, and may throw to abandon the layout.
    void layOut(const std::function<void(int)>& pageDone = {});

    int pageCount() const { return static_cast<int>(m_pages.size()); }
    QSizeF pageSizeMm(int page) const;
    // Paints one page; the painter works in pixels at 96 dpi with the paper's corner at (0,0).
    void paintPage(int page, QPainter& painter) const;
    void paintPage(int page, Canvas& canvas) const;
    // The texts of a page's memos in print order (for checks and search).
    QStringList pageTexts(int page) const;
    // Objects and bands the pages leave out, each once as "Name (class)".
    const QStringList& unsupported() const { return m_unsupported; }

private:
    struct TextPart
    {
        QString literal;
        int node = -1;
        QChar tag;         // 'n', 'd', 'b' or null
        QString tagFormat; // what follows the tag letter
    };
    struct CompiledObject
    {
        const ReportObject* obj = nullptr;
        QFont font;
        QRawFont rawFont; // for one-line texts drawn as glyph runs
        double ascent = 0, descent = 0;
        QColor textColor;
        int flags = 0;
        std::vector<TextPart> parts;
        int fieldDataset = -1, fieldIndex = -1;
        bool isField = false;
        QImage fileImage;
        int exprNode = -1; // a barcode's Expression
        int highlightNode = -1;
        std::shared_ptr<const CompiledObject> highlighted; // how it prints when the highlight holds
        BarcodeType barcode = BarcodeType::Code128;
    };
    struct CompiledBand
    {
        const Band* band = nullptr;
        int designPage = 0;
        std::vector<CompiledObject> objects;
        std::vector<int> reads;       // aggregate ids read here; position = snapshot slot
        std::vector<int> accumulates; // aggregate ids accumulated when this band prints
        int dataset = -1;
        int conditionNode = -1;
        int child = -1;              // the child band printed after this one
        std::vector<int> subreports; // design pages printed right after this band
        // data band structure
        std::vector<int> headers, footers, groupHeaders, groupFooters;
        std::vector<int> details; // data bands of the next level, run for each record
        int filterNode = -1;
    };
    struct Placed
    {
        int band;
        float y;
        float height;
        int row;
        int dataset; // whose row is current
        int line, lineThrough;
        int snapshot; // offset in m_snapshots or -1
        int rowSet;   // the current rows of the other datasets: offset / width in m_rowSets, or -1
    };
    struct Page
    {
        int designPage = -1;
        int first = 0, count = 0;
        bool pageObjects = false;
        int dataset = -1, row = 0; // the record of a page-level dataset
    };
    // Rows of a dataset linked to the current record of its master, found through an index of
    // the rows by their key, built when first needed.
    struct Relation
    {
        int master = -1;
        std::vector<std::pair<int, int>> fields; // own field, master field
        bool indexed = false;
        QHash<QString, std::vector<int>> rows;
    };
    class Compiler;
    class Layout;

    EvalEnv placedEnv(const Placed& placed, int page) const;
    // The height a memo's text takes in it, gaps included; 0 for no text.
    double memoTextHeight(const CompiledObject& co, const QString& text) const;
    // The rectangle of an object as printed in a band laid out at bandRect.
    QRectF printedRect(const CompiledObject& co, const QRectF& bandRect, bool stretchedBand, const EvalEnv& env) const;

    EvalEnv env(int rowDataset, int row, int page) const;
    QString memoText(const CompiledObject& co, const EvalEnv& env) const;
    // False (and the object named as unsupported) for objects the engine cannot draw.
    bool printable(const ReportObject& o);
    // The design page a subreport object prints, or -1.
    int subreportPage(const ReportObject& o) const;
    double bandHeight(const CompiledBand& cb, const EvalEnv& env) const;
    void paintObject(Canvas& p, const CompiledObject& co, const QRectF& rect, const EvalEnv& env,
                     bool stretchedBand) const;
    void paintMemo(Canvas& p, const CompiledObject& co, const QRectF& rect, const EvalEnv& env, bool stretchedBand,
                   const QColor& fill) const;
    void paintBarcode(Canvas& p, const CompiledObject& co, const QRectF& rect, const EvalEnv& env) const;
    void paintBarcodeSymbol(Canvas& p, const CompiledObject& co, const QRectF& rect, const EvalEnv& env) const;
    bool drawSingleLine(Canvas& p, const CompiledObject& co, const QRectF& inner, const QString& text) const;

    const Design& m_design;
    std::vector<const DataSource*> m_sources;
    std::vector<Value> m_values;
    ExprProgram m_program;
    std::vector<CompiledBand> m_bands;
    std::vector<std::vector<CompiledObject>> m_pageObjects; // per design page
    std::vector<Placed> m_placed;
    std::vector<Value> m_snapshots;
    std::vector<int> m_rowSets;        // current rows of all datasets, m_sources.size() apiece
    std::vector<Relation> m_relations; // per dataset
    std::vector<Page> m_pages;
    std::vector<int> m_pageDatasets;    // per design page: its dataset or -1
    std::vector<bool> m_subreportPages; // design pages printed inside a band, not on their own
    FormatSettings m_fs;
    QDateTime m_now;
    QStringList m_unsupported;
    std::function<void(int)> m_pageDone;
};

} // namespace report

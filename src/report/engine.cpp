#include "report/engine.h"

#include "base/progdir.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>

namespace report {

namespace {

// Records visited while laying out, over all data bands and the candidates their filters and
// links look at: nested bands multiply, and a template must not keep the program busy for ever.
constexpr long long kMaxRecordVisits = 10'000'000;

// Tahoma from the Wine fonts when the system has none; Qt falls back to a sans font otherwise.
void ensureFonts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        return;
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        if (QFile::exists(QLatin1String(file)))
            QFontDatabase::addApplicationFont(QLatin1String(file));
}

QFont makeFont(const Font& f)
{
    QFont font(f.name);
    font.setPixelSize(std::clamp(std::abs(std::clamp(f.height, -800, 800)), 1, 800));
    font.setBold(f.style & 1);
    font.setItalic(f.style & 2);
    font.setUnderline(f.style & 4);
    font.setStrikeOut(f.style & 8);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Letter spacing of its own turns ligatures off: "fi" stays two letters in PDF text.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / 64);
    return font;
}

} // namespace

// Resolves names while the texts of one band (or the page objects) are compiled.
class PreparedReport::Compiler : public Resolver
{
public:
    Compiler(PreparedReport& r, const QStringList& aliases) : m_r(r), m_aliases(aliases) {}

    int currentBand = -1;
    int currentDesignPage = 0;

    bool resolveField(const QString& alias, const QString& field, int* dataset, int* index) override
    {
        for (int i = 0; i < m_aliases.size(); ++i) {
            if (m_aliases[i].compare(alias, Qt::CaseInsensitive) != 0)
                continue;
            *dataset = i;
            const DataSource* src = m_r.m_sources[i];
            if (!src) {
                *index = -1; // not bound: reads as null
                return true;
            }
            const QStringList names = src->fieldNames();
            for (int f = 0; f < names.size(); ++f)
                if (names[f].compare(field, Qt::CaseInsensitive) == 0) {
                    *index = f;
                    return true;
                }
            return false;
        }
        return false;
    }

    bool resolveValue(const QString& name, int* index) override
    {
        auto it = m_valueIndex.find(name.toLower());
        if (it == m_valueIndex.end())
            return false;
        *index = it.value();
        return true;
    }

    bool resolveVariable(const QString& name, QString* expression) override
    {
        const VariableItem* v = m_r.m_design.variable(name);
        if (!v)
            return false;
        *expression = v->value;
        return true;
    }

    int resolveBand(const QString& name) override
    {
        for (int i = 0; i < static_cast<int>(m_r.m_bands.size()); ++i) {
            const CompiledBand& cb = m_r.m_bands[i];
            if (name.isEmpty() ? (cb.designPage == currentDesignPage && cb.band->kind == Band::Kind::MasterData)
                               : cb.band->name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    int addAggregate(int aggregate) override
    {
        if (currentBand < 0)
            return -1;
        auto& reads = m_r.m_bands[currentBand].reads;
        reads.push_back(aggregate);
        return static_cast<int>(reads.size()) - 1;
    }

    void setValues(const QHash<QString, QVariant>& values)
    {
        for (auto it = values.begin(); it != values.end(); ++it) {
            m_valueIndex.insert(it.key().toLower(), static_cast<int>(m_r.m_values.size()));
            m_r.m_values.push_back(Value::fromVariant(it.value()));
        }
    }

    int compile(const QString& text, const QString& where)
    {
        try {
            return m_r.m_program.compile(text, *this);
        } catch (const ExprError& e) {
            throw ReportError(QStringLiteral("Sestavu nelze připravit: %1: %2.").arg(where, e.message));
        }
    }

    // A memo text: literal parts and [...] expressions with optional ' #n…' tags.
    std::vector<TextPart> compileText(const QString& text, const QString& where)
    {
        std::vector<TextPart> parts;
        QString literal;
        int i = 0;
        while (i < text.size()) {
            if (text[i] != u'[') {
                literal += text[i++];
                continue;
            }
            // find the matching ']' (nesting, quotes)
            int depth = 0, j = i;
            QChar quote;
            for (; j < text.size(); ++j) {
                QChar c = text[j];
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                    continue;
                }
                if (c == u'\'' || c == u'"')
                    quote = c;
                else if (c == u'[')
                    ++depth;
                else if (c == u']' && --depth == 0)
                    break;
            }
            if (j >= text.size()) { // unmatched: printed as it is
                literal += text.mid(i);
                break;
            }
            if (!literal.isEmpty()) {
                parts.push_back({literal, -1, QChar(), QString()});
                literal.clear();
            }
            QString inner = text.mid(i + 1, j - i - 1);
            TextPart part;
            // a format tag " #n…", " #d…", " #b…" outside quotes ends the bracket
            QChar q;
            for (int k = 1; k + 1 < inner.size(); ++k) {
                QChar c = inner[k];
                if (!q.isNull()) {
                    if (c == q)
                        q = QChar();
                    continue;
                }
                if (c == u'\'' || c == u'"') {
                    q = c;
                    continue;
                }
                const QChar t = inner[k + 1].toLower();
                if (c == u'#' && inner[k - 1] == u' ' && (t == u'n' || t == u'd' || t == u'b')) {
                    part.tag = t;
                    part.tagFormat = inner.mid(k + 2);
                    inner = inner.left(k - 1);
                    break;
                }
            }
            part.node = compile(inner, where);
            parts.push_back(part);
            i = j + 1;
        }
        if (!literal.isEmpty())
            parts.push_back({literal, -1, QChar(), QString()});
        return parts;
    }

    CompiledObject compileObject(const ReportObject& o, const Font& parentFont)
    {
        CompiledObject co;
        co.obj = &o;
        const Font& f = o.parentFont ? parentFont : o.font;
        co.font = makeFont(f);
        co.rawFont = QRawFont::fromFont(co.font);
        co.ascent = co.rawFont.ascent();
        co.descent = co.rawFont.descent();
        co.textColor = f.color.isValid() ? f.color : QColor(Qt::black);
        switch (o.hAlign) {
        case HAlign::Left:
            co.flags |= Qt::AlignLeft;
            break;
        case HAlign::Right:
            co.flags |= Qt::AlignRight;
            break;
        case HAlign::Center:
            co.flags |= Qt::AlignHCenter;
            break;
        case HAlign::Block:
            co.flags |= Qt::AlignJustify;
            break;
        }
        switch (o.vAlign) {
        case VAlign::Top:
            co.flags |= Qt::AlignTop;
            break;
        case VAlign::Bottom:
            co.flags |= Qt::AlignBottom;
            break;
        case VAlign::Center:
            co.flags |= Qt::AlignVCenter;
            break;
        }
        if (o.wordWrap)
            co.flags |= Qt::TextWordWrap;
        const QString where = o.name.isEmpty() ? o.className : o.name;
        if (o.kind == ReportObject::Kind::Memo || o.kind == ReportObject::Kind::Picture ||
            o.kind == ReportObject::Kind::Barcode) {
            if (!o.dataField.isEmpty() && !o.dataSetName.isEmpty()) {
                co.isField = true;
                if (!resolveField(o.dataSetName, o.dataField, &co.fieldDataset, &co.fieldIndex))
                    throw ReportError(QStringLiteral("Sestavu nelze připravit: %1: neznámé pole %2.\"%3\".")
                                          .arg(where, o.dataSetName, o.dataField));
            } else if (o.kind == ReportObject::Kind::Memo) {
                QString text = o.text;
                text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                if (o.allowExpressions)
                    co.parts = compileText(text, where);
                else
                    co.parts.push_back({text, -1, QChar(), QString()});
            }
        }
        if (o.kind == ReportObject::Kind::Memo && !o.highlight.condition.isEmpty()) {
            co.highlightNode = compile(o.highlight.condition, where);
            auto h = std::make_shared<CompiledObject>(co);
            if (o.highlight.fontStyle >= 0) {
                Font hf = f;
                hf.style = o.highlight.fontStyle;
                h->font = makeFont(hf);
                h->rawFont = QRawFont::fromFont(h->font);
                h->ascent = h->rawFont.ascent();
                h->descent = h->rawFont.descent();
            }
            if (o.highlight.fontColor.isValid())
                h->textColor = o.highlight.fontColor;
            co.highlighted = std::move(h);
        }
        if (o.kind == ReportObject::Kind::Barcode) {
            barcodeTypeOf(o.barType, &co.barcode);
            if (!o.expression.isEmpty())
                co.exprNode = compile(o.expression, where);
            else if (!co.isField)
                co.parts = compileText(o.text, where);
        }
        if (o.kind == ReportObject::Kind::Picture && !o.fileLink.isEmpty()) {
            // relative names are relative to the program's directory, where templates live
            const QString path = QDir::isRelativePath(o.fileLink) ? base::programDir() + o.fileLink : o.fileLink;
            co.fileImage.load(path);
        }
        return co;
    }

private:
    PreparedReport& m_r;
    QStringList m_aliases;
    QHash<QString, int> m_valueIndex;
};

// Walks the data and places bands on pages; measures, does not paint.
class PreparedReport::Layout
{
public:
    explicit Layout(PreparedReport& r) : m_r(r), m_acc(r.m_program.aggregates().size()) {}

    void run()
    {
        for (int dp = 0; dp < static_cast<int>(m_r.m_design.pages.size()); ++dp)
            if (!m_r.m_subreportPages[dp])
                layoutDesignPage(dp);
        if (m_r.m_pages.empty())
            m_r.m_pages.push_back(Page()); // an empty report still shows one blank page
    }

private:
    // A page with a dataset prints once for every record; others once.
    void layoutDesignPage(int dp)
    {
        const int ds = m_r.m_pageDatasets[dp];
        if (ds < 0) {
            layoutDesignPage(dp, -1, 0);
            return;
        }
        const DataSource* src = m_r.m_sources[ds];
        for (int r = 0; src && r < src->rowCount(); ++r)
            layoutDesignPage(dp, ds, r);
    }

    void layoutDesignPage(int dp, int pageDs, int pageRow)
    {
        const ReportPage& page = *m_r.m_design.pages[dp];
        m_dp = dp;
        m_pageDs = pageDs;
        m_pageRow = pageRow;
        m_title = m_pageHeader = m_pageFooter = m_summary = -1;
        m_columnHeader = m_columnFooter = m_overlay = -1;
        std::vector<int> masters;
        for (int i = 0; i < static_cast<int>(m_r.m_bands.size()); ++i) {
            const CompiledBand& cb = m_r.m_bands[i];
            if (cb.designPage != dp || !cb.band->visible)
                continue;
            switch (cb.band->kind) {
            case Band::Kind::ReportTitle:
                m_title = i;
                break;
            case Band::Kind::PageHeader:
                m_pageHeader = i;
                break;
            case Band::Kind::PageFooter:
                m_pageFooter = i;
                break;
            case Band::Kind::ReportSummary:
                m_summary = i;
                break;
            case Band::Kind::MasterData:
                masters.push_back(i);
                break;
            case Band::Kind::ColumnHeader:
                m_columnHeader = i;
                break;
            case Band::Kind::ColumnFooter:
                m_columnFooter = i;
                break;
            case Band::Kind::Overlay:
                m_overlay = i;
                break;
            default:
                break;
            }
        }
        m_usable = mm(page.paperHeight - page.topMargin - page.bottomMargin);
        m_limit = m_usable - (m_pageFooter >= 0 ? m_r.m_bands[m_pageFooter].band->height : 0) -
                  (m_columnFooter >= 0 ? m_r.m_bands[m_columnFooter].band->height : 0);
        m_firstPageOfDesign = static_cast<int>(m_r.m_pages.size());
        m_reprint.clear();
        m_rows.assign(m_r.m_sources.size(), 0);
        setRow(pageDs, pageRow);
        newPage();
        if (m_title >= 0) // the title's subreports follow the first page's header bands
            for (int sub : m_r.m_bands[m_title].subreports)
                runSubreport(sub);
        std::sort(masters.begin(), masters.end(),
                  [&](int a, int b) { return m_r.m_bands[a].band->top < m_r.m_bands[b].band->top; });
        for (int m : masters) {
            runData(m);
            setRow(pageDs, pageRow); // bands after the list read the page's record again
        }
        if (m_summary >= 0)
            place(m_summary, false);
        endPage(true);
    }

    // The records a data band prints, the records of the bands around it being current: its
    // dataset's rows (only those linked to the master's current record when the program linked
    // them), or RowCount blank records; less those its Filter refuses and, unless
    // PrintIfDetailEmpty, those for which none of its detail bands has a record.
    struct Records
    {
        int count = 0;
        bool all = true; // rows 0..count-1
        std::vector<int> rows;
        int at(int i) const { return all ? i : rows[static_cast<size_t>(i)]; }
    };

    Records records(int b, bool firstOnly = false)
    {
        const CompiledBand& cb = m_r.m_bands[b];
        Records out;
        const int ds = cb.dataset;
        const DataSource* src = ds >= 0 ? m_r.m_sources[ds] : nullptr;
        const std::vector<int>* linked = nullptr;
        int candidates = ds >= 0 ? (src ? src->rowCount() : 0) : cb.band->rowCount;
        if (src && m_r.m_relations[ds].master >= 0) {
            linked = &linkedRows(ds);
            candidates = static_cast<int>(linked->size());
        }
        // details that cannot print (hidden, or over data nobody gave) do not hide the record
        std::vector<int> details;
        if (!cb.band->printIfDetailEmpty)
            for (int d : cb.details) {
                const CompiledBand& db = m_r.m_bands[d];
                if (db.band->visible && (db.dataset < 0 || m_r.m_sources[db.dataset]))
                    details.push_back(d);
            }
        const bool detailCheck = !details.empty();
        if (!linked && cb.filterNode < 0 && !detailCheck) {
            out.count = firstOnly ? std::min(candidates, 1) : std::max(candidates, 0);
            return out;
        }
        out.all = false;
        const int savedDs = m_ds, savedRow = m_row;
        const int savedOwn = ds >= 0 ? m_rows[ds] : 0;
        for (int i = 0; i < candidates; ++i) {
            visit();
            const int r = linked ? (*linked)[static_cast<size_t>(i)] : i;
            setRow(ds, r);
            if (cb.filterNode >= 0 && !m_r.m_program.eval(cb.filterNode, env()).toBool())
                continue;
            if (detailCheck) {
                bool any = false;
                for (int d : details)
                    if (records(d, true).count > 0) {
                        any = true;
                        break;
                    }
                if (!any)
                    continue;
            }
            out.rows.push_back(r);
            if (firstOnly)
                break;
        }
        out.count = static_cast<int>(out.rows.size());
        if (ds >= 0)
            m_rows[ds] = savedOwn;
        setRow(savedDs, savedRow);
        return out;
    }

    // The rows of a linked dataset whose key equals its master's current record.
    const std::vector<int>& linkedRows(int ds)
    {
        static const std::vector<int> none;
        Relation& rel = m_r.m_relations[ds];
        const DataSource* src = m_r.m_sources[ds];
        const DataSource* master = m_r.m_sources[rel.master];
        if (!master)
            return none;
        if (!rel.indexed) {
            rel.indexed = true;
            for (int r = 0; r < src->rowCount(); ++r) {
                QString key;
                for (const auto& [own, other] : rel.fields)
                    key += keyPart(src->value(r, own));
                rel.rows[key].push_back(r);
            }
        }
        const int masterRow = rel.master == m_ds ? m_row : m_rows[rel.master];
        QString key;
        for (const auto& [own, other] : rel.fields)
            key += keyPart(master->value(masterRow, other));
        auto it = rel.rows.constFind(key);
        return it == rel.rows.constEnd() ? none : it.value();
    }

    static QString keyPart(const QVariant& v)
    {
        // numbers compare by value (5 and 5.0 match); a separator keeps ("ab","c") from ("a","bc")
        const QString text = v.isNull() ? QString()
                             : v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float
                                 ? QString::number(v.toDouble(), 'g', 17)
                                 : v.toString();
        return text + QChar(0x1F);
    }

    // One data band over its records, with its headers, groups, footers and, after each record,
    // its detail bands over theirs.
    void runData(int m)
    {
        const CompiledBand& cb = m_r.m_bands[m];
        const Records recs = records(m);
        const int rows = recs.count;
        if (rows <= 0)
            return;
        const int ds = cb.dataset;
        const size_t reprintMark = m_reprint.size();
        const size_t groups = cb.groupHeaders.size();
        std::vector<QString> keys(groups);
        int line = 0;
        for (int i = 0; i < rows; ++i) {
            visit();
            setRow(ds, recs.at(i));
            size_t changed = groups;
            if (i == 0) {
                for (int h : cb.headers) {
                    place(h, m_r.m_bands[h].band->startNewPage);
                    if (m_r.m_bands[h].band->reprintOnNewPage)
                        m_reprint.push_back(h);
                }
                changed = 0;
                for (size_t g = 0; g < groups; ++g)
                    keys[g] = groupKey(cb.groupHeaders[g]);
            } else {
                for (size_t g = 0; g < groups; ++g) {
                    QString k = groupKey(cb.groupHeaders[g]);
                    if (k != keys[g] && changed == groups)
                        changed = g;
                    keys[g] = k;
                }
                if (changed < groups) {
                    setRow(ds, recs.at(i - 1));
                    closeGroups(cb, changed);
                    setRow(ds, recs.at(i));
                    line = 0;
                }
            }
            for (size_t g = changed; g < groups; ++g) {
                const int gh = cb.groupHeaders[g];
                place(gh, m_r.m_bands[gh].band->startNewPage);
                if (m_r.m_bands[gh].band->reprintOnNewPage)
                    m_reprint.push_back(gh);
            }
            ++line;
            auto record = [&] {
                accumulate(m);
                m_line = line;
                m_lineThrough = i + 1;
                place(m, cb.band->startNewPage);
                for (int d : cb.details) {
                    runData(d);
                    setRow(ds, recs.at(i));
                    m_line = line;
                    m_lineThrough = i + 1;
                }
            };
            // KeepTogether: a record that would run over a page break starts the next page
            // instead, unless it starts a page already.
            if (cb.band->keepTogether && m_content) {
                const Mark mark = markLayout();
                record();
                if (m_r.m_pages.size() > mark.pages) {
                    rollBack(mark);
                    endPage(false);
                    newPage();
                    setRow(ds, recs.at(i));
                    record();
                }
            } else {
                record();
            }
        }
        setRow(ds, recs.at(rows - 1));
        closeGroups(cb, 0);
        for (int f : cb.footers)
            place(f, false);
        m_reprint.resize(reprintMark);
    }

    // The data bands of a subreport's page, in the flow of the page that holds it, between its
    // own title and summary. Nested subreports end where they would loop.
    void runSubreport(int dp)
    {
        if (m_subDepth >= 4)
            return;
        ++m_subDepth;
        const int ds = m_ds, row = m_row;
        std::vector<int> masters;
        int title = -1, summary = -1;
        for (int i = 0; i < static_cast<int>(m_r.m_bands.size()); ++i) {
            const CompiledBand& b = m_r.m_bands[i];
            if (b.designPage != dp || !b.band->visible)
                continue;
            if (b.band->kind == Band::Kind::MasterData)
                masters.push_back(i);
            else if (b.band->kind == Band::Kind::ReportTitle)
                title = i;
            else if (b.band->kind == Band::Kind::ReportSummary)
                summary = i;
        }
        std::sort(masters.begin(), masters.end(),
                  [&](int a, int b) { return m_r.m_bands[a].band->top < m_r.m_bands[b].band->top; });
        const std::vector<int> reprint = m_reprint;
        if (title >= 0)
            place(title, false);
        for (int m : masters) {
            runData(m);
            setRow(ds, row);
        }
        if (summary >= 0)
            place(summary, false);
        m_reprint = reprint;
        --m_subDepth;
    }

    void closeGroups(const CompiledBand& cb, size_t from)
    {
        for (size_t g = cb.groupHeaders.size(); g-- > from;) {
            if (cb.groupFooters[g] >= 0)
                place(cb.groupFooters[g], false);
            auto it = std::find(m_reprint.begin(), m_reprint.end(), cb.groupHeaders[g]);
            if (it != m_reprint.end())
                m_reprint.erase(it);
        }
    }

    QString groupKey(int gh)
    {
        const CompiledBand& cb = m_r.m_bands[gh];
        if (cb.conditionNode < 0)
            return {};
        EvalEnv e = env();
        return m_r.m_program.eval(cb.conditionNode, e).toString(m_r.m_fs);
    }

    void accumulate(int band)
    {
        const CompiledBand& cb = m_r.m_bands[band];
        if (cb.accumulates.empty())
            return;
        EvalEnv e = env();
        // the aggregates of one row read the same few fields: read each once
        for (auto& slot : m_rowCache)
            slot.first = false;
        e.rowCache = &m_rowCache;
        const auto& aggs = m_r.m_program.aggregates();
        for (int id : cb.accumulates) {
            const AggregateCall& a = aggs[id];
            if (!cb.band->visible && !(a.flags & 1))
                continue;
            if (a.arg < 0)
                m_acc[id].add(Value::fromNumber(1));
            else
                m_acc[id].add(m_r.m_program.eval(a.arg, e));
        }
    }

    int pageNo() const { return static_cast<int>(m_r.m_pages.size()); }

    void newPage()
    {
        Page p;
        p.designPage = m_dp;
        p.dataset = m_pageDs;
        p.row = m_pageRow;
        p.first = static_cast<int>(m_r.m_placed.size());
        const bool first = static_cast<int>(m_r.m_pages.size()) == m_firstPageOfDesign;
        p.pageObjects = first;
        m_r.m_pages.push_back(p);
        m_y = 0;
        m_content = false;
        m_dataOnPage = false;
        if (m_overlay >= 0) { // drawn first, under what follows, at the top of the printable area
            placeRaw(m_overlay);
            m_y = 0;
        }
        if (first && m_title >= 0)
            placeRaw(m_title);
        if (m_pageHeader >= 0 && (!first || m_r.m_bands[m_pageHeader].band->printOnFirstPage))
            placeRaw(m_pageHeader);
        if (m_columnHeader >= 0)
            placeRaw(m_columnHeader);
        if (!first)
            for (int h : m_reprint)
                placeRaw(h);
    }

    void endPage(bool last)
    {
        const bool first = static_cast<int>(m_r.m_pages.size()) - 1 == m_firstPageOfDesign;
        if (m_columnFooter >= 0) { // right under the page's content
            placeRaw(m_columnFooter);
        }
        if (m_pageFooter >= 0) {
            const Band& b = *m_r.m_bands[m_pageFooter].band;
            if ((!first || b.printOnFirstPage) && (!last || b.printOnLastPage)) {
                m_y = m_usable - b.height;
                placeRaw(m_pageFooter);
            }
        }
        m_r.m_pages.back().count = static_cast<int>(m_r.m_placed.size()) - m_r.m_pages.back().first;
        if (m_r.m_pageDone)
            m_r.m_pageDone(static_cast<int>(m_r.m_pages.size()));
    }

    void place(int band, bool startNewPage)
    {
        const CompiledBand& cb = m_r.m_bands[band];
        if (!cb.band->visible)
            return;
        const bool data = cb.band->dataLevel() > 0;
        EvalEnv e = env();
        const int snap = snapshot(cb);
        e.aggregates = snap >= 0 ? &m_r.m_snapshots[snap] : nullptr;
        const double h = m_r.bandHeight(cb, e);
        if ((startNewPage && m_dataOnPage) || (m_y + h > m_limit && m_content)) {
            endPage(false);
            newPage();
        }
        push(band, h, snap);
        m_content = true;
        if (data)
            m_dataOnPage = true;
        resetAfterRead(cb);
        placeChild(cb, false);
        for (int sub : cb.subreports)
            runSubreport(sub);
    }

    // A child band follows its parent; a chain of children ends where it would loop.
    void placeChild(const CompiledBand& parent, bool raw)
    {
        if (parent.child < 0 || !m_r.m_bands[parent.child].band->visible || ++m_childDepth > 16) {
            m_childDepth = 0;
            return;
        }
        if (raw)
            placeRaw(parent.child);
        else
            place(parent.child, false);
        m_childDepth = 0;
    }

    void placeRaw(int band)
    {
        const CompiledBand& cb = m_r.m_bands[band];
        EvalEnv e = env();
        const int snap = snapshot(cb);
        e.aggregates = snap >= 0 ? &m_r.m_snapshots[snap] : nullptr;
        push(band, m_r.bandHeight(cb, e), snap);
        resetAfterRead(cb);
        placeChild(cb, true);
    }

    void push(int band, double h, int snap)
    {
        m_r.m_placed.push_back(
            {band, static_cast<float>(m_y), static_cast<float>(h), m_row, m_ds, m_line, m_lineThrough, snap, rowSet()});
        m_y += h;
    }

    // What laying out a record changes, to take it back.
    struct Mark
    {
        size_t placed, pages, snapshots, rowSets;
        std::vector<Accumulator> acc;
        std::vector<int> reprint;
        double y;
        bool content, dataOnPage;
        int rowSet;
    };

    Mark markLayout() const
    {
        return {m_r.m_placed.size(),
                m_r.m_pages.size(),
                m_r.m_snapshots.size(),
                m_r.m_rowSets.size(),
                m_acc,
                m_reprint,
                m_y,
                m_content,
                m_dataOnPage,
                m_rowSet};
    }

    void rollBack(const Mark& mark)
    {
        m_r.m_placed.resize(mark.placed);
        m_r.m_pages.resize(mark.pages);
        m_r.m_snapshots.resize(mark.snapshots);
        m_r.m_rowSets.resize(mark.rowSets);
        m_acc = mark.acc;
        m_reprint = mark.reprint;
        m_y = mark.y;
        m_content = mark.content;
        m_dataOnPage = mark.dataOnPage;
        m_rowSet = mark.rowSet;
    }

    void visit()
    {
        if (++m_visits > kMaxRecordVisits)
            throw ReportError(QStringLiteral("Sestavu nelze připravit: datové pásy by prošly víc než %L1 záznamů.")
                                  .arg(kMaxRecordVisits));
    }

    // Makes a dataset's record the current one (ds -1: a band with no dataset, record r).
    void setRow(int ds, int r)
    {
        m_ds = ds;
        m_row = r;
        if (ds >= 0)
            m_rows[ds] = r;
    }

    EvalEnv env() const
    {
        EvalEnv e = m_r.env(m_ds, m_row, pageNo());
        e.currentRows = m_rows.data();
        e.currentRowsSize = static_cast<int>(m_rows.size());
        return e;
    }

    // The current rows for a placed band, shared with the band placed before when the rows of
    // the other datasets are the same (a plain list keeps one set for all its rows).
    int rowSet()
    {
        const size_t n = m_rows.size();
        if (n == 0)
            return -1;
        if (m_rowSet >= 0) {
            const int* last = &m_r.m_rowSets[static_cast<size_t>(m_rowSet) * n];
            bool same = true;
            for (size_t i = 0; i < n && same; ++i)
                same = static_cast<int>(i) == m_ds || last[i] == m_rows[i];
            if (same)
                return m_rowSet;
        }
        m_rowSet = static_cast<int>(m_r.m_rowSets.size() / n);
        m_r.m_rowSets.insert(m_r.m_rowSets.end(), m_rows.begin(), m_rows.end());
        return m_rowSet;
    }

    int snapshot(const CompiledBand& cb)
    {
        if (cb.reads.empty())
            return -1;
        const int at = static_cast<int>(m_r.m_snapshots.size());
        const auto& aggs = m_r.m_program.aggregates();
        for (int id : cb.reads)
            m_r.m_snapshots.push_back(m_acc[id].result(aggs[id].func));
        return at;
    }

    // Group, page and data footers show totals of what they close; running totals go on.
    void resetAfterRead(const CompiledBand& cb)
    {
        const Band::Kind k = cb.band->kind;
        if (k != Band::Kind::GroupFooter && k != Band::Kind::Footer && k != Band::Kind::PageFooter)
            return;
        const auto& aggs = m_r.m_program.aggregates();
        for (int id : cb.reads)
            if (!(aggs[id].flags & 2))
                m_acc[id].reset();
    }

    PreparedReport& m_r;
    std::vector<Accumulator> m_acc;
    int m_dp = 0;
    int m_title = -1, m_pageHeader = -1, m_pageFooter = -1, m_summary = -1;
    int m_columnHeader = -1, m_columnFooter = -1, m_overlay = -1;
    int m_pageDs = -1, m_pageRow = 0;
    int m_subDepth = 0;
    double m_usable = 0, m_limit = 0, m_y = 0;
    int m_firstPageOfDesign = 0;
    bool m_content = false, m_dataOnPage = false;
    std::vector<int> m_reprint;
    std::vector<std::pair<bool, Value>> m_rowCache;
    int m_childDepth = 0;
    int m_ds = -1, m_row = 0, m_line = 1, m_lineThrough = 1;
    std::vector<int> m_rows; // the current row of every dataset
    int m_rowSet = -1;
    long long m_visits = 0;
};

PreparedReport::PreparedReport(const Design& design, const std::vector<Source>& sources,
                               const QHash<QString, QVariant>& values, const FormatSettings& formats)
    : PreparedReport(design, sources, values, formats, Deferred{})
{
    layOut();
}

void PreparedReport::layOut(const std::function<void(int)>& pageDone)
{
    m_pageDone = pageDone;
    Layout(*this).run();
    m_pageDone = nullptr;
}

PreparedReport::PreparedReport(const Design& design, const std::vector<Source>& sources,
                               const QHash<QString, QVariant>& values, const FormatSettings& formats, Deferred)
    : m_design(design), m_fs(formats), m_now(QDateTime::currentDateTime())
{
    ensureFonts();
    // Aliases: those bound by the program, then those the design lists but nobody bound.
    QStringList aliases;
    for (const auto& s : sources) {
        aliases << s.alias;
        m_sources.push_back(s.source);
    }
    for (const auto& d : design.datasets) {
        if (!d.dataSetName.isEmpty() && !aliases.contains(d.dataSetName, Qt::CaseInsensitive)) {
            aliases << d.dataSetName;
            m_sources.push_back(nullptr);
        }
    }
    auto aliasIndex = [&](const QString& name) {
        for (int i = 0; i < aliases.size(); ++i)
            if (aliases[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };

    // Bands first, so that aggregates can name any band.
    for (int dp = 0; dp < static_cast<int>(design.pages.size()); ++dp) {
        for (const auto& b : design.pages[dp]->bands) {
            if (b->kind == Band::Kind::Other) { // band kinds this engine does not print
                m_unsupported << QStringLiteral("%1 (%2)").arg(b->name, b->className);
                continue;
            }
            CompiledBand cb;
            cb.band = b.get();
            cb.designPage = dp;
            if (b->dataLevel() > 0 && !b->dataSetName.isEmpty()) {
                cb.dataset = aliasIndex(b->dataSetName);
                if (cb.dataset < 0) { // named but unknown: no rows
                    aliases << b->dataSetName;
                    m_sources.push_back(nullptr);
                    cb.dataset = static_cast<int>(aliases.size()) - 1;
                }
                if (!m_sources[cb.dataset] && b->visible) // no data given for it: it prints nothing
                    m_unsupported << QStringLiteral("%1 (%2 %3)").arg(b->name, b->className, b->dataSetName);
            }
            m_bands.push_back(std::move(cb));
        }
    }
    // Links the program set between datasets.
    m_relations.resize(m_sources.size());
    for (size_t ds = 0; ds < sources.size(); ++ds) {
        const Source& s = sources[ds];
        if (s.master.isEmpty() || s.keys.isEmpty() || !s.source)
            continue;
        Relation& rel = m_relations[ds];
        rel.master = aliasIndex(s.master);
        const DataSource* master = rel.master >= 0 ? m_sources[rel.master] : nullptr;
        if (!master || rel.master == static_cast<int>(ds))
            throw ReportError(
                QStringLiteral("Sestavu nelze připravit: data %1 navazují na neznámá data %2.").arg(s.alias, s.master));
        for (const auto& [own, other] : s.keys) {
            auto fieldIndex = [](const DataSource* src, const QString& name) {
                const QStringList names = src->fieldNames();
                for (int f = 0; f < names.size(); ++f)
                    if (names[f].compare(name, Qt::CaseInsensitive) == 0)
                        return f;
                return -1;
            };
            const int a = fieldIndex(s.source, own), b = fieldIndex(master, other);
            if (a < 0 || b < 0)
                throw ReportError(QStringLiteral("Sestavu nelze připravit: vazba %1.\"%2\" na %3.\"%4\" neexistuje.")
                                      .arg(s.alias, own, s.master, other));
            rel.fields.emplace_back(a, b);
        }
    }
    // Pages that a subreport object names print inside its band instead of on their own.
    m_subreportPages.assign(design.pages.size(), false);
    for (const auto& page : design.pages)
        for (const auto& band : page->bands)
            for (const auto& o : band->objects) {
                const int sub = subreportPage(*o);
                if (sub >= 0)
                    m_subreportPages[sub] = true;
            }
    for (const auto& page : design.pages) {
        int ds = -1;
        if (!page->dataSetName.isEmpty()) {
            ds = aliasIndex(page->dataSetName);
            if (ds < 0) { // named but unknown: no records, no pages
                aliases << page->dataSetName;
                m_sources.push_back(nullptr);
                ds = static_cast<int>(aliases.size()) - 1;
            }
        }
        m_pageDatasets.push_back(ds);
    }
    Compiler compiler(*this, aliases);
    compiler.setValues(values);

    // Child bands, named by their parents.
    for (auto& cb : m_bands) {
        if (cb.band->child.isEmpty())
            continue;
        for (int i = 0; i < static_cast<int>(m_bands.size()); ++i)
            if (m_bands[i].band->kind == Band::Kind::Child && m_bands[i].designPage == cb.designPage &&
                m_bands[i].band->name.compare(cb.band->child, Qt::CaseInsensitive) == 0 && &m_bands[i] != &cb)
                cb.child = i;
    }

    // Structure, by Top: a header and group headers belong to the data band under them; a
    // data band of a deeper level is a detail of the nearest data band of a lower level above
    // it; a footer closes the innermost open data band, a group footer the innermost one with a
    // group still open. A detail band with no data band above it never prints and is named.
    for (int dp = 0; dp < static_cast<int>(design.pages.size()); ++dp) {
        std::vector<int> order;
        for (int i = 0; i < static_cast<int>(m_bands.size()); ++i) {
            const Band& b = *m_bands[i].band;
            if (m_bands[i].designPage == dp &&
                (b.kind == Band::Kind::Header || b.kind == Band::Kind::GroupHeader || b.dataLevel() > 0 ||
                 b.kind == Band::Kind::GroupFooter || b.kind == Band::Kind::Footer))
                order.push_back(i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return m_bands[a].band->top < m_bands[b].band->top; });
        std::vector<int> pendingHeaders, pendingGroups;
        std::vector<int> open; // data bands whose footers may follow, outermost first
        for (int i : order) {
            const Band& b = *m_bands[i].band;
            const int level = b.dataLevel();
            if (level > 0) {
                while (!open.empty() && m_bands[open.back()].band->dataLevel() >= level)
                    open.pop_back();
                m_bands[i].headers = pendingHeaders;
                m_bands[i].groupHeaders = pendingGroups;
                pendingHeaders.clear();
                pendingGroups.clear();
                if (level > 1) {
                    if (open.empty()) {
                        if (b.visible)
                            m_unsupported << QStringLiteral("%1 (%2)").arg(b.name, b.className);
                        continue;
                    }
                    m_bands[open.back()].details.push_back(i);
                }
                open.push_back(i);
                continue;
            }
            switch (b.kind) {
            case Band::Kind::Header:
                pendingHeaders.push_back(i);
                break;
            case Band::Kind::GroupHeader:
                pendingGroups.push_back(i);
                break;
            case Band::Kind::GroupFooter: {
                auto it = std::find_if(open.rbegin(), open.rend(), [&](int d) {
                    return m_bands[d].groupFooters.size() < m_bands[d].groupHeaders.size();
                });
                if (it != open.rend())
                    m_bands[*it].groupFooters.push_back(i);
                else if (!open.empty())
                    m_bands[open.back()].groupFooters.push_back(i);
                break;
            }
            case Band::Kind::Footer:
                if (!open.empty()) {
                    m_bands[open.back()].footers.push_back(i);
                    if (open.size() > 1) // the next footer closes the band around it
                        open.pop_back();
                }
                break;
            default:
                break;
            }
        }
    }
    // The footer nearest the data band closes the innermost group.
    for (auto& cb : m_bands) {
        std::vector<int> byLevel(cb.groupHeaders.size(), -1);
        for (size_t k = 0; k < cb.groupFooters.size() && k < byLevel.size(); ++k)
            byLevel[byLevel.size() - 1 - k] = cb.groupFooters[k];
        cb.groupFooters = byLevel;
    }

    // Texts and conditions.
    for (int i = 0; i < static_cast<int>(m_bands.size()); ++i) {
        CompiledBand& cb = m_bands[i];
        const ReportPage& page = *design.pages[cb.designPage];
        const Font bandFont = cb.band->parentFont ? page.font : cb.band->font;
        compiler.currentBand = i;
        compiler.currentDesignPage = cb.designPage;
        if (cb.band->kind == Band::Kind::GroupHeader && !cb.band->condition.isEmpty())
            cb.conditionNode = compiler.compile(cb.band->condition, cb.band->name);
        if (cb.band->dataLevel() > 0 && !cb.band->filter.trimmed().isEmpty()) {
            compiler.currentBand = -1; // a filter reads records, not totals
            cb.filterNode = compiler.compile(cb.band->filter, cb.band->name);
            compiler.currentBand = i;
        }
        for (const auto& o : cb.band->objects) {
            const int sub = subreportPage(*o);
            if (sub >= 0) {
                cb.subreports.push_back(sub);
                continue;
            }
            if (o->visible && printable(*o))
                cb.objects.push_back(compiler.compileObject(*o, bandFont));
        }
    }
    m_pageObjects.resize(design.pages.size());
    for (int dp = 0; dp < static_cast<int>(design.pages.size()); ++dp) {
        compiler.currentBand = -1;
        compiler.currentDesignPage = dp;
        for (const auto& o : design.pages[dp]->objects)
            if (o->visible && printable(*o))
                m_pageObjects[dp].push_back(compiler.compileObject(*o, design.pages[dp]->font));
    }
    // Which data band accumulates which aggregate.
    const auto& aggs = m_program.aggregates();
    for (int id = 0; id < static_cast<int>(aggs.size()); ++id)
        if (aggs[id].band >= 0)
            m_bands[aggs[id].band].accumulates.push_back(id);

    m_relations.resize(m_sources.size()); // datasets named only by pages have no links
}

int PreparedReport::subreportPage(const ReportObject& o) const
{
    if (o.className != QLatin1String("TfrxSubreport"))
        return -1;
    for (const auto& [name, value] : o.extra)
        if (name == QLatin1String("Page"))
            for (int dp = 0; dp < static_cast<int>(m_design.pages.size()); ++dp)
                if (m_design.pages[dp]->name.compare(value, Qt::CaseInsensitive) == 0)
                    return dp;
    return -1;
}

bool PreparedReport::printable(const ReportObject& o)
{
    BarcodeType type;
    if (o.kind == ReportObject::Kind::Unsupported ||
        (o.kind == ReportObject::Kind::Barcode && !barcodeTypeOf(o.barType, &type))) {
        const QString what = o.kind == ReportObject::Kind::Barcode ? o.className + u' ' + o.barType : o.className;
        const QString item = QStringLiteral("%1 (%2)").arg(o.name, what);
        if (!m_unsupported.contains(item))
            m_unsupported << item;
        return false;
    }
    return true;
}

EvalEnv PreparedReport::env(int rowDataset, int row, int page) const
{
    EvalEnv e;
    e.sources = &m_sources;
    e.rowDataset = rowDataset;
    e.row = row;
    e.page = page;
    e.totalPages = static_cast<int>(m_pages.size());
    e.values = &m_values;
    e.now = m_now;
    e.fs = &m_fs;
    return e;
}

// A stretched band grows with the texts of its memos. One holding a memo that takes the
// height of its text (smActualHeight) shrinks as well: it ends under its lowest object.
double PreparedReport::bandHeight(const CompiledBand& cb, const EvalEnv& e) const
{
    double h = std::max(0.0, cb.band->height);
    if (!cb.band->stretched)
        return h;
    bool actual = false;
    double lowest = 0;
    for (const CompiledObject& co : cb.objects) {
        const ReportObject& o = *co.obj;
        if (o.kind != ReportObject::Kind::Memo || o.rotation % 180 != 0) { // a turned text does not grow the band
            lowest = std::max(lowest, o.top + o.height);
            continue;
        }
        const QString text = memoText(co, e);
        const double textHeight = memoTextHeight(co, text);
        if (o.stretchMode == ReportObject::Stretch::ActualHeight) {
            actual = true;
            lowest = std::max(lowest, o.top + textHeight);
            continue;
        }
        lowest = std::max(lowest, o.top + std::max(o.height, textHeight));
        if (!text.isEmpty())
            h = std::max(h, o.top + textHeight);
    }
    return actual ? std::clamp(lowest, 0.0, 1e5) : h;
}

double PreparedReport::memoTextHeight(const CompiledObject& co, const QString& text) const
{
    if (text.isEmpty())
        return 0;
    const ReportObject& o = *co.obj;
    QFontMetricsF fm(co.font);
    const QRectF r =
        fm.boundingRect(QRectF(0, 0, std::max(1.0, o.width - 2 * o.gapX), 1e6), co.flags | Qt::AlignTop, text);
    return r.height() + 2 * o.gapY;
}

QRectF PreparedReport::printedRect(const CompiledObject& co, const QRectF& band, bool stretched, const EvalEnv& e) const
{
    const ReportObject& o = *co.obj;
    QRectF rect = o.rect().translated(band.topLeft());
    if (o.stretchMode == ReportObject::Stretch::MaxHeight) // down to the band's printed bottom
        rect.setBottom(std::max(rect.bottom(), band.bottom()));
    else if (o.stretchMode == ReportObject::Stretch::ActualHeight && stretched && o.kind == ReportObject::Kind::Memo &&
             o.rotation % 180 == 0)
        rect.setHeight(memoTextHeight(co, memoText(co, e)));
    return rect;
}

EvalEnv PreparedReport::placedEnv(const Placed& pl, int page) const
{
    EvalEnv e = env(pl.dataset, pl.row, page);
    e.line = pl.line;
    e.lineThrough = pl.lineThrough;
    e.aggregates = pl.snapshot >= 0 ? &m_snapshots[pl.snapshot] : nullptr;
    if (pl.rowSet >= 0) {
        e.currentRows = &m_rowSets[static_cast<size_t>(pl.rowSet) * m_sources.size()];
        e.currentRowsSize = static_cast<int>(m_sources.size());
    }
    return e;
}

QSizeF PreparedReport::pageSizeMm(int page) const
{
    if (page < 0 || page >= pageCount())
        return {210, 297};
    const int dp = m_pages[page].designPage;
    if (dp < 0)
        return {210, 297};
    const ReportPage& p = *m_design.pages[dp];
    return {p.paperWidth, p.paperHeight};
}

QString PreparedReport::memoText(const CompiledObject& co, const EvalEnv& e) const
{
    const ReportObject& o = *co.obj;
    auto show = [&](const Value& v) -> QString {
        if (o.hideZeros && v.isNumeric() && v.toNumber() == 0)
            return {};
        return formatValue(o.displayFormat, v, m_fs);
    };
    if (co.isField) {
        if (co.fieldIndex < 0)
            return {};
        const DataSource* src = m_sources[co.fieldDataset];
        const int row = e.rowOf(co.fieldDataset);
        if (!src || row < 0 || row >= src->rowCount())
            return {};
        return show(Value::fromVariant(src->value(row, co.fieldIndex)));
    }
    if (co.parts.size() == 1 && co.parts[0].node < 0)
        return co.parts[0].literal;
    QString out;
    for (const TextPart& part : co.parts) {
        if (part.node < 0) {
            out += part.literal;
            continue;
        }
        const Value v = m_program.eval(part.node, e);
        if (part.tag.isNull()) {
            out += show(v);
        } else if (part.tag == u'n') {
            out += formatNumeric(part.tagFormat, v, m_fs);
        } else if (part.tag == u'd') {
            out += formatDateTime(part.tagFormat, v.toDateTime(), m_fs);
        } else {
            const QString no = part.tagFormat.section(u',', 0, 0);
            const QString yes = part.tagFormat.section(u',', 1);
            out += v.toBool() ? yes : no;
        }
    }
    return out;
}

QStringList PreparedReport::pageTexts(int page) const
{
    QStringList out;
    if (page < 0 || page >= pageCount())
        return out;
    const Page& p = m_pages[page];
    if (p.pageObjects && p.designPage >= 0) {
        EvalEnv e = env(p.dataset, p.row, page + 1);
        for (const CompiledObject& co : m_pageObjects[p.designPage])
            if (co.obj->kind == ReportObject::Kind::Memo)
                out << memoText(co, e);
    }
    for (int i = p.first; i < p.first + p.count; ++i) {
        const Placed& pl = m_placed[i];
        const CompiledBand& cb = m_bands[pl.band];
        const EvalEnv e = placedEnv(pl, page + 1);
        for (const CompiledObject& co : cb.objects)
            if (co.obj->kind == ReportObject::Kind::Memo)
                out << memoText(co, e);
    }
    return out;
}

} // namespace report

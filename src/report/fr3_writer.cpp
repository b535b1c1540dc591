#include "report/fr3.h"

#include "report/fr3_values.h"
#include "report/fr3_xml.h"

namespace report {

using namespace fr3;

namespace {

// An attribute value as XML text: markup characters and line breaks as references (a tab too,
// which an XML reader would otherwise read as a space), characters XML cannot hold left out.
QString escape(const QString& s)
{
    QString out;
    out.reserve(s.size() + 8);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out += c;
            out += s[++i];
            continue;
        }
        if (!isXmlChar(c.unicode()))
            continue;
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&#38;");
            break;
        case '<':
            out += QLatin1String("&#60;");
            break;
        case '>':
            out += QLatin1String("&#62;");
            break;
        case '"':
            out += QLatin1String("&#34;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        case '\n':
            out += QLatin1String("&#10;");
            break;
        case '\t':
            out += QLatin1String("&#9;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

class Writer
{
public:
    QString out;

    // Attributes whose names XML cannot hold are not written (none come from a template read).
    void open(int indent, const QString& tag, const Attributes& attrs, bool selfClose)
    {
        out += QString(indent * 2, u' ') + u'<' + tag;
        for (const auto& [n, v] : attrs)
            if (isXmlName(n))
                out += u' ' + n + QLatin1String("=\"") + escape(v) + u'"';
        out += selfClose ? QLatin1String("/>\n") : QLatin1String(">\n");
    }
    void close(int indent, const QString& tag)
    {
        out += QString(indent * 2, u' ') + QLatin1String("</") + tag + QLatin1String(">\n");
    }
};

void put(Attributes& a, const QString& name, const QString& value)
{
    a.append(qMakePair(name, value));
}

// Kept attributes, except those the writer has already written from the design.
void addExtra(Attributes& a, const Attributes& extra)
{
    for (const auto& e : extra) {
        bool written = false;
        for (const auto& w : a)
            if (w.first == e.first)
                written = true;
        if (!written)
            a.append(e);
    }
}

void addFont(Attributes& a, const Font& f)
{
    put(a, "Font.Charset", QString::number(f.charset));
    put(a, "Font.Color", colorText(f.color));
    put(a, "Font.Height", QString::number(f.height));
    put(a, "Font.Name", f.name);
    put(a, "Font.Style", QString::number(f.style));
}

void addGeometry(Attributes& a, double left, double top, double width, double height)
{
    put(a, "Left", floatText(left));
    put(a, "Top", floatText(top));
    put(a, "Width", floatText(width));
    put(a, "Height", floatText(height));
}

void addFrame(Attributes& a, const Frame& f, bool line)
{
    const Frame def;
    if (f.color != def.color)
        put(a, "Frame.Color", colorText(f.color));
    if (f.style != def.style)
        put(a, "Frame.Style", QLatin1String(kFrameStyle[static_cast<int>(f.style)]));
    if ((line && f.typ != 15) || (!line && f.typ != 0))
        put(a, "Frame.Typ", QString::number(f.typ));
    if (f.width != def.width)
        put(a, "Frame.Width", floatText(f.width));
}

void writeObject(Writer& w, const ReportObject& o, int indent)
{
    // A class name XML cannot hold (only a design built in code can have one) is written as its
    // kind's class; an object of a class the engine does not know is then left out.
    QString className = o.className;
    if (!isXmlName(className)) {
        static const char* const kClasses[] = {"TfrxMemoView", "TfrxLineView", "TfrxShapeView", "TfrxPictureView",
                                               "TfrxBarCodeView"};
        if (o.kind == ReportObject::Kind::Unsupported)
            return;
        className = QLatin1String(kClasses[static_cast<int>(o.kind)]);
    }
    Attributes a;
    put(a, "Name", o.name);
    addGeometry(a, o.left, o.top, o.width, o.height);
    if (!o.visible)
        put(a, "Visible", "False");
    switch (o.kind) {
    case ReportObject::Kind::Memo: {
        if (o.allowExpressions == false)
            put(a, "AllowExpressions", "False");
        if (o.color.isValid())
            put(a, "Color", colorText(o.color));
        if (!o.dataField.isEmpty())
            put(a, "DataField", o.dataField);
        if (!o.dataSetName.isEmpty()) {
            put(a, "DataSet", o.dataSetName);
            put(a, "DataSetName", o.dataSetName);
        }
        if (o.displayFormat.kind != DisplayFormat::Kind::Text)
            put(a, "DisplayFormat.Kind", QLatin1String(kFormatKind[static_cast<int>(o.displayFormat.kind)]));
        if (!o.displayFormat.formatStr.isEmpty())
            put(a, "DisplayFormat.FormatStr", o.displayFormat.formatStr);
        if (!o.displayFormat.decimalSeparator.isEmpty())
            put(a, "DisplayFormat.DecimalSeparator", o.displayFormat.decimalSeparator);
        if (!o.parentFont)
            addFont(a, o.font);
        addFrame(a, o.frame, false);
        if (o.gapX != 2)
            put(a, "GapX", floatText(o.gapX));
        if (o.gapY != 1)
            put(a, "GapY", floatText(o.gapY));
        if (o.hAlign != HAlign::Left)
            put(a, "HAlign", QLatin1String(kHAlign[static_cast<int>(o.hAlign)]));
        if (o.hideZeros)
            put(a, "HideZeros", "True");
        if (o.rotation != 0)
            put(a, "Rotation", QString::number(o.rotation));
        if (o.autoWidth)
            put(a, "AutoWidth", "True");
        if (o.stretchMode == ReportObject::Stretch::ActualHeight)
            put(a, "StretchMode", "smActualHeight");
        else if (o.stretchMode == ReportObject::Stretch::MaxHeight)
            put(a, "StretchMode", "smMaxHeight");
        if (!o.parentFont)
            put(a, "ParentFont", "False");
        if (o.vAlign != VAlign::Top)
            put(a, "VAlign", QLatin1String(kVAlign[static_cast<int>(o.vAlign)]));
        if (!o.wordWrap)
            put(a, "WordWrap", "False");
        put(a, "Text", o.text);
        break;
    }
    case ReportObject::Kind::Line:
        if (o.diagonal)
            put(a, "Diagonal", "True");
        addFrame(a, o.frame, true);
        break;
    case ReportObject::Kind::Shape:
        if (o.color.isValid())
            put(a, "Color", colorText(o.color));
        addFrame(a, o.frame, false);
        if (o.shape != ShapeKind::Rectangle)
            put(a, "Shape", QLatin1String(kShape[static_cast<int>(o.shape)]));
        break;
    case ReportObject::Kind::Picture:
        if (o.center)
            put(a, "Center", "True");
        if (!o.dataField.isEmpty())
            put(a, "DataField", o.dataField);
        if (!o.dataSetName.isEmpty())
            put(a, "DataSetName", o.dataSetName);
        if (!o.fileLink.isEmpty())
            put(a, "FileLink", o.fileLink);
        addFrame(a, o.frame, false);
        if (!o.keepAspectRatio)
            put(a, "KeepAspectRatio", "False");
        if (!o.stretched)
            put(a, "Stretched", "False");
        break;
    case ReportObject::Kind::Barcode:
        if (!o.barType.isEmpty())
            put(a, "BarType", o.barType);
        if (!o.expression.isEmpty())
            put(a, "Expression", o.expression);
        if (!o.showText)
            put(a, "ShowText", "False");
        put(a, "Text", o.text);
        break;
    case ReportObject::Kind::Unsupported: // written back from the attributes it was read with
        break;
    }
    addExtra(a, o.extra);
    w.open(indent, className, a, true);
}

void writeBand(Writer& w, const Band& b, const Font& pageFont, int indent)
{
    const QString className = isXmlName(b.className) ? b.className : Band::classNameOf(b.kind);
    Attributes a;
    put(a, "Name", b.name);
    addGeometry(a, b.left, b.top, b.width, b.height);
    if (!b.visible)
        put(a, "Visible", "False");
    if (!b.child.isEmpty())
        put(a, "Child", b.child);
    if (!b.condition.isEmpty())
        put(a, "Condition", b.condition);
    if (!b.filter.isEmpty())
        put(a, "Filter", b.filter);
    if (b.printIfDetailEmpty)
        put(a, "PrintIfDetailEmpty", "True");
    if (b.keepTogether)
        put(a, "KeepTogether", "True");
    if (!b.dataSetName.isEmpty()) {
        put(a, "DataSet", b.dataSetName);
        put(a, "DataSetName", b.dataSetName);
    }
    if (!(b.font == pageFont)) {
        addFont(a, b.font);
        put(a, "ParentFont", "False");
    }
    if (!b.printOnFirstPage)
        put(a, "PrintOnFirstPage", "False");
    if (!b.printOnLastPage)
        put(a, "PrintOnLastPage", "False");
    if (b.reprintOnNewPage)
        put(a, "ReprintOnNewPage", "True");
    if (b.rowCount != 0)
        put(a, "RowCount", QString::number(b.rowCount));
    if (b.startNewPage)
        put(a, "StartNewPage", "True");
    if (b.stretched)
        put(a, "Stretched", "True");
    addExtra(a, b.extra);
    const bool empty = b.objects.empty();
    w.open(indent, className, a, empty);
    for (const auto& o : b.objects)
        writeObject(w, *o, indent + 1);
    if (!empty)
        w.close(indent, className);
}

} // namespace

QByteArray writeFr3(const Design& design)
{
    Writer w;
    w.out = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n");
    Attributes root;
    put(root, "Version", design.version.isEmpty() ? QStringLiteral("5.0") : design.version);
    addExtra(root, design.rootExtra);
    w.open(0, QStringLiteral("TfrxReport"), root, false);
    if (!design.datasets.isEmpty()) {
        w.open(1, QStringLiteral("Datasets"), {}, false);
        for (const auto& d : design.datasets)
            w.open(2, QStringLiteral("item"), {{"DataSet", d.dataSet}, {"DataSetName", d.dataSetName}}, true);
        w.close(1, QStringLiteral("Datasets"));
    }
    if (!design.variables.isEmpty()) {
        w.open(1, QStringLiteral("Variables"), {}, false);
        for (const auto& v : design.variables) {
            Attributes a{{"Name", v.name}};
            if (!v.isCategory() || !v.value.isEmpty())
                put(a, "Value", v.value);
            w.open(2, QStringLiteral("item"), a, true);
        }
        w.close(1, QStringLiteral("Variables"));
    }
    w.open(1, QStringLiteral("TfrxDataPage"),
           design.hasDataPage ? design.dataPageExtra
                              : Attributes{{"Name", "Data"}, {"Height", "1000"}, {"Width", "1000"}},
           true);
    for (const auto& page : design.pages) {
        Attributes a;
        put(a, "Name", page->name);
        put(a, "PaperWidth", floatText(page->paperWidth));
        put(a, "PaperHeight", floatText(page->paperHeight));
        put(a, "PaperSize", QString::number(page->paperSize));
        put(a, "LeftMargin", floatText(page->leftMargin));
        put(a, "RightMargin", floatText(page->rightMargin));
        put(a, "TopMargin", floatText(page->topMargin));
        put(a, "BottomMargin", floatText(page->bottomMargin));
        if (page->landscape)
            put(a, "Orientation", "poLandscape");
        if (!page->dataSetName.isEmpty())
            put(a, "DataSetName", page->dataSetName);
        if (!(page->font == Font()))
            addFont(a, page->font);
        addExtra(a, page->extra);
        w.open(1, QStringLiteral("TfrxReportPage"), a, false);
        for (const auto& o : page->objects)
            writeObject(w, *o, 2);
        for (const auto& b : page->bands)
            writeBand(w, *b, page->font, 2);
        w.close(1, QStringLiteral("TfrxReportPage"));
    }
    w.close(0, QStringLiteral("TfrxReport"));
    return w.out.toUtf8();
}

} // namespace report

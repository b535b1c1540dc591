#include "report/fr3.h"

#include "base/cp1250.h"
#include "report/fr3_propdata.h"
#include "report/fr3_values.h"
#include "report/fr3_xml.h"

#include <algorithm>

namespace report {

using namespace fr3;

namespace {

// Limits that keep absurd numbers in a template from reaching layout and painting.
constexpr int kMaxFontPx = 800;            // about 600 pt
constexpr double kMaxCoordinatePx = 40000; // about 10 m
constexpr double kMinPaperMm = 10, kMaxPaperMm = 2000;
constexpr int kMaxRowCount = 100000;

// Applies one attribute to a font; false when the name is not a font attribute.
bool fontAttribute(Font& f, const QString& name, const QString& value)
{
    if (name == QLatin1String("Font.Name"))
        f.name = value;
    else if (name == QLatin1String("Font.Height"))
        f.height = std::clamp(parseInt(value, f.height), -kMaxFontPx, kMaxFontPx);
    else if (name == QLatin1String("Font.Style"))
        f.style = parseInt(value, f.style);
    else if (name == QLatin1String("Font.Color"))
        f.color = parseColor(value);
    else if (name == QLatin1String("Font.Charset"))
        f.charset = parseInt(value, f.charset);
    else
        return false;
    return true;
}

bool geometryAttribute(double* left, double* top, double* width, double* height, const QString& name,
                       const QString& value)
{
    double* target = nullptr;
    if (name == QLatin1String("Left"))
        target = left;
    else if (name == QLatin1String("Top"))
        target = top;
    else if (name == QLatin1String("Width"))
        target = width;
    else if (name == QLatin1String("Height"))
        target = height;
    if (!target)
        return false;
    double v = 0;
    if (parseFloat(value, &v))
        *target = std::clamp(v, -kMaxCoordinatePx, kMaxCoordinatePx);
    return true;
}

// An embedded picture: hex of the picture class's name (length byte first) and its data,
// which some classes precede with its length.
void decodePicture(const QByteArray& hexText, ReportObject& o)
{
    QByteArray hex = hexText;
    hex.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray());
    const QByteArray bytes = QByteArray::fromHex(hex);
    if (bytes.isEmpty())
        return;
    const int nameLength = static_cast<unsigned char>(bytes[0]);
    if (1 + nameLength > bytes.size())
        return;
    const QByteArray className = bytes.mid(1, nameLength);
    const QByteArray data = bytes.mid(1 + nameLength);
    if (className.contains("Metafile")) {
        o.metafile = true;
        return;
    }
    if (!o.picture.loadFromData(data) && data.size() > 4)
        o.picture.loadFromData(data.mid(4));
}

// One attribute of a memo's highlight (Condition, Font.Color, Font.Style, Color, Fill.BackColor).
void highlightAttribute(ReportObject::Highlight& h, const QString& name, const QString& value)
{
    if (name == QLatin1String("Condition"))
        h.condition = value;
    else if (name == QLatin1String("Font.Color"))
        h.fontColor = parseColor(value);
    else if (name == QLatin1String("Font.Style"))
        h.fontStyle = parseInt(value, -1);
    else if (name == QLatin1String("Color") || name == QLatin1String("Fill.BackColor"))
        h.fill = parseColor(value);
}

bool isObjectClass(const QByteArray& name)
{
    return name.startsWith("Tfrx") && name.endsWith("View");
}

ReportObject readObject(const Element& e, const Font& parentFontValue)
{
    ReportObject o;
    o.className = QString::fromLatin1(e.name);
    if (e.name == "TfrxLineView")
        o.kind = ReportObject::Kind::Line;
    else if (e.name == "TfrxShapeView")
        o.kind = ReportObject::Kind::Shape;
    else if (e.name == "TfrxPictureView")
        o.kind = ReportObject::Kind::Picture;
    else if (e.name == "TfrxBarCodeView" || e.name == "TfrxBarcode2DView")
        o.kind = ReportObject::Kind::Barcode;
    else if (e.name != "TfrxMemoView" && e.name != "TfrxSysMemoView" && e.name != "TfrxDMPMemoView")
        o.kind = ReportObject::Kind::Unsupported;
    const bool keepAll = o.kind == ReportObject::Kind::Barcode || o.kind == ReportObject::Kind::Unsupported;
    if (o.kind == ReportObject::Kind::Line)
        o.frame.typ = 15;
    Font ownFont;
    for (const auto& [rawName, rawValue] : e.attrs) {
        const QString name = QString::fromLatin1(rawName);
        const QString value = decodeText(rawValue);
        if (keepAll && name != QLatin1String("Name") && name != QLatin1String("Left") && name != QLatin1String("Top") &&
            name != QLatin1String("Width") && name != QLatin1String("Height")) {
            // written back as read; the few the engine needs are taken from them
            o.extra.append(qMakePair(name, value));
            if (name == QLatin1String("BarType"))
                o.barType = value;
            else if (name == QLatin1String("Expression"))
                o.expression = value;
            else if (name == QLatin1String("ShowText"))
                o.showText = parseBool(value, true);
            else if (name == QLatin1String("Text"))
                o.text = value;
            else if (name == QLatin1String("DataField"))
                o.dataField = value;
            else if (name == QLatin1String("DataSetName"))
                o.dataSetName = value;
            else if (name == QLatin1String("Visible"))
                o.visible = parseBool(value, true);
            else if (name == QLatin1String("Color"))
                o.color = parseColor(value);
            else if (name == QLatin1String("Rotation") && o.kind == ReportObject::Kind::Barcode)
                o.rotation = (parseInt(value, 0) % 360 + 360) % 360;
            continue;
        }
        if (name == QLatin1String("Name"))
            o.name = value;
        else if (geometryAttribute(&o.left, &o.top, &o.width, &o.height, name, value)) {
        } else if (name == QLatin1String("Visible"))
            o.visible = parseBool(value, true);
        else if (name.startsWith(QLatin1String("Highlight."))) {
            highlightAttribute(o.highlight, name.mid(10), value);
            o.extra.append(qMakePair(name, value)); // written back as read
        } else if (name == QLatin1String("Picture.PropData")) {
            decodePicture(rawValue, o);
            o.extra.append(qMakePair(name, value));
        } else if (name == QLatin1String("Text") || name == QLatin1String("Memo.UTF8") ||
                   name == QLatin1String("Memo.UTF8W") || name == QLatin1String("Memo.Text"))
            o.text = value;
        else if (name == QLatin1String("DataField"))
            o.dataField = value;
        else if (name == QLatin1String("DataSetName"))
            o.dataSetName = value;
        else if (fontAttribute(ownFont, name, value)) {
        } else if (name == QLatin1String("ParentFont"))
            o.parentFont = parseBool(value, true);
        else if (name == QLatin1String("HAlign"))
            o.hAlign = static_cast<HAlign>(parseEnum(value, {kHAlign[0], kHAlign[1], kHAlign[2], kHAlign[3]}, 0));
        else if (name == QLatin1String("VAlign"))
            o.vAlign = static_cast<VAlign>(parseEnum(value, {kVAlign[0], kVAlign[1], kVAlign[2]}, 0));
        else if (name == QLatin1String("WordWrap"))
            o.wordWrap = parseBool(value, true);
        else if (name == QLatin1String("AllowExpressions"))
            o.allowExpressions = parseBool(value, true);
        else if (name == QLatin1String("HideZeros"))
            o.hideZeros = parseBool(value, false);
        else if (name == QLatin1String("AutoWidth"))
            o.autoWidth = parseBool(value, false);
        else if (name == QLatin1String("StretchMode"))
            o.stretchMode = static_cast<ReportObject::Stretch>(
                parseEnum(value, {"smDontStretch", "smActualHeight", "smMaxHeight"}, 0));
        else if (name == QLatin1String("Rotation") && o.kind == ReportObject::Kind::Memo)
            o.rotation = (parseInt(value, 0) % 360 + 360) % 360;
        else if (name == QLatin1String("GapX"))
            parseFloat(value, &o.gapX);
        else if (name == QLatin1String("GapY"))
            parseFloat(value, &o.gapY);
        else if (name == QLatin1String("DisplayFormat.Kind"))
            o.displayFormat.kind = static_cast<DisplayFormat::Kind>(
                parseEnum(value, {kFormatKind[0], kFormatKind[1], kFormatKind[2], kFormatKind[3]}, 0));
        else if (name == QLatin1String("DisplayFormat.FormatStr"))
            o.displayFormat.formatStr = value;
        else if (name == QLatin1String("DisplayFormat.DecimalSeparator"))
            o.displayFormat.decimalSeparator = value;
        else if (name == QLatin1String("Color"))
            o.color = parseColor(value);
        else if (name == QLatin1String("Frame.Typ"))
            o.frame.typ = frameTyp(value);
        else if (name == QLatin1String("Frame.Width"))
            parseFloat(value, &o.frame.width);
        else if (name == QLatin1String("Frame.Color"))
            o.frame.color = parseColor(value);
        else if (name == QLatin1String("Frame.Style"))
            o.frame.style = static_cast<Frame::Style>(parseEnum(
                value, {kFrameStyle[0], kFrameStyle[1], kFrameStyle[2], kFrameStyle[3], kFrameStyle[4], kFrameStyle[5]},
                0));
        else if (name == QLatin1String("Diagonal"))
            o.diagonal = parseBool(value, false);
        else if (name == QLatin1String("Shape"))
            o.shape = static_cast<ShapeKind>(
                parseEnum(value, {kShape[0], kShape[1], kShape[2], kShape[3], kShape[4], kShape[5], kShape[6]}, 0));
        else if (name == QLatin1String("Center"))
            o.center = parseBool(value, false);
        else if (name == QLatin1String("Stretched"))
            o.stretched = parseBool(value, true);
        else if (name == QLatin1String("KeepAspectRatio"))
            o.keepAspectRatio = parseBool(value, true);
        else if (name == QLatin1String("FileLink"))
            o.fileLink = value;
        else
            o.extra.append(qMakePair(name, value));
    }
    o.font = o.parentFont ? parentFontValue : ownFont;
    // newer templates keep highlights as child elements; the first one is used
    for (const auto& c : e.children) {
        if (c.name != "TfrxHighlight" || !o.highlight.condition.isEmpty())
            continue;
        for (const auto& [n, v] : c.attrs)
            highlightAttribute(o.highlight, QString::fromLatin1(n), decodeText(v));
    }
    if (o.dataSetName.isEmpty()) // only the component named: its name is the alias
        for (const auto& [n, v] : o.extra)
            if (n == QLatin1String("DataSet"))
                o.dataSetName = v;
    return o;
}

Band readBand(const Element& e, const Font& pageFont)
{
    Band b;
    b.className = QString::fromLatin1(e.name);
    b.kind = Band::kindOf(b.className);
    Font ownFont;
    for (const auto& [rawName, rawValue] : e.attrs) {
        const QString name = QString::fromLatin1(rawName);
        const QString value = decodeText(rawValue);
        if (name == QLatin1String("Name"))
            b.name = value;
        else if (geometryAttribute(&b.left, &b.top, &b.width, &b.height, name, value)) {
        } else if (name == QLatin1String("Visible"))
            b.visible = parseBool(value, true);
        else if (name == QLatin1String("StartNewPage"))
            b.startNewPage = parseBool(value, false);
        else if (name == QLatin1String("Stretched"))
            b.stretched = parseBool(value, false);
        else if (name == QLatin1String("ReprintOnNewPage"))
            b.reprintOnNewPage = parseBool(value, false);
        else if (name == QLatin1String("PrintOnFirstPage"))
            b.printOnFirstPage = parseBool(value, true);
        else if (name == QLatin1String("PrintOnLastPage"))
            b.printOnLastPage = parseBool(value, true);
        else if (name == QLatin1String("DataSetName"))
            b.dataSetName = value;
        else if (name == QLatin1String("RowCount"))
            b.rowCount = std::clamp(parseInt(value, 0), 0, kMaxRowCount);
        else if (name == QLatin1String("Condition"))
            b.condition = value;
        else if (name == QLatin1String("Filter"))
            b.filter = value;
        else if (name == QLatin1String("PrintIfDetailEmpty"))
            b.printIfDetailEmpty = parseBool(value, false);
        else if (name == QLatin1String("KeepTogether"))
            b.keepTogether = parseBool(value, false);
        else if (name == QLatin1String("Child"))
            b.child = value;
        else if (fontAttribute(ownFont, name, value)) {
        } else if (name == QLatin1String("ParentFont"))
            b.parentFont = parseBool(value, true);
        else
            b.extra.append(qMakePair(name, value));
    }
    b.font = b.parentFont ? pageFont : ownFont;
    if (b.dataSetName.isEmpty())
        for (const auto& [n, v] : b.extra)
            if (n == QLatin1String("DataSet"))
                b.dataSetName = v;
    for (const auto& c : e.children)
        if (c.name.startsWith("Tfrx")) // objects this engine cannot draw are kept and named
            b.objects.push_back(std::make_unique<ReportObject>(readObject(c, b.font)));
    return b;
}

void readPage(const Element& e, ReportPage& page)
{
    for (const auto& [rawName, rawValue] : e.attrs) {
        const QString name = QString::fromLatin1(rawName);
        const QString value = decodeText(rawValue);
        if (name == QLatin1String("Name"))
            page.name = value;
        else if (name == QLatin1String("PaperWidth"))
            parseFloat(value, &page.paperWidth);
        else if (name == QLatin1String("PaperHeight"))
            parseFloat(value, &page.paperHeight);
        else if (name == QLatin1String("PaperSize"))
            page.paperSize = parseInt(value, page.paperSize);
        else if (name == QLatin1String("LeftMargin"))
            parseFloat(value, &page.leftMargin);
        else if (name == QLatin1String("RightMargin"))
            parseFloat(value, &page.rightMargin);
        else if (name == QLatin1String("TopMargin"))
            parseFloat(value, &page.topMargin);
        else if (name == QLatin1String("BottomMargin"))
            parseFloat(value, &page.bottomMargin);
        else if (name == QLatin1String("Orientation"))
            page.landscape = value.compare(QLatin1String("poLandscape"), Qt::CaseInsensitive) == 0 || value == u'1';
        else if (!fontAttribute(page.font, name, value))
            page.extra.append(qMakePair(name, value));
    }
    // Paper from a business card to a large plotter sheet; margins leave room to print.
    page.paperWidth = std::clamp(page.paperWidth, kMinPaperMm, kMaxPaperMm);
    page.paperHeight = std::clamp(page.paperHeight, kMinPaperMm, kMaxPaperMm);
    page.leftMargin = std::clamp(page.leftMargin, 0.0, page.paperWidth / 3);
    page.rightMargin = std::clamp(page.rightMargin, 0.0, page.paperWidth / 3);
    page.topMargin = std::clamp(page.topMargin, 0.0, page.paperHeight / 3);
    page.bottomMargin = std::clamp(page.bottomMargin, 0.0, page.paperHeight / 3);
    for (const auto& [n, v] : page.extra) // kept in extra: written back as read
        if (n == QLatin1String("DataSetName") || (n == QLatin1String("DataSet") && page.dataSetName.isEmpty()))
            page.dataSetName = v;
    for (const auto& c : e.children) {
        if (isObjectClass(c.name))
            page.objects.push_back(std::make_unique<ReportObject>(readObject(c, page.font)));
        else if (c.name.startsWith("Tfrx"))
            page.bands.push_back(std::make_unique<Band>(readBand(c, page.font)));
    }
}

// Attribute text of a list item (` Name="firma" Value="'x'"`) to pairs.
QList<QPair<QString, QString>> itemAttributes(const QByteArray& text)
{
    const QByteArray wrapped = "<TfrxReport><item " + text + "/></TfrxReport>";
    QList<QPair<QString, QString>> out;
    try {
        const Element root = parseXml(wrapped, QString());
        if (!root.children.empty())
            for (const auto& [n, v] : root.children.front().attrs)
                out.append({QString::fromLatin1(n), decodeText(v)});
    } catch (const ReportError&) {
        // an unreadable item is left out
    }
    return out;
}

void addListItem(Design& design, const QString& list, const QList<QPair<QString, QString>>& attrs)
{
    auto get = [&](const char* key) {
        for (const auto& a : attrs)
            if (a.first.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                return a.second;
        return QString();
    };
    if (list.compare(QLatin1String("Datasets"), Qt::CaseInsensitive) == 0)
        design.datasets.append({get("DataSet"), get("DataSetName")});
    else if (list.compare(QLatin1String("Variables"), Qt::CaseInsensitive) == 0)
        design.variables.append({get("Name"), get("Value")});
}

} // namespace

QString decodeCp1250(const QByteArray& bytes)
{
    return base::fromCp1250(bytes);
}

void readFr3(const QByteArray& data, Design& design, const QString& fileName)
{
    const Element root = parseXml(data, fileName);
    design.clear();
    for (const auto& [rawName, rawValue] : root.attrs) {
        const QString name = QString::fromLatin1(rawName);
        if (name == QLatin1String("PropData")) {
            QByteArray hex = rawValue.trimmed();
            hex.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray());
            for (char c : hex)
                if (!isxdigit(static_cast<unsigned char>(c)))
                    throw ReportError(
                        QStringLiteral("Šablonu sestavy „%1“ nelze načíst: PropData není šestnáctkový zápis.")
                            .arg(fileName));
            for (const PropList& list : decodePropData(QByteArray::fromHex(hex), fileName))
                for (const QByteArray& item : list.items)
                    addListItem(design, list.name, itemAttributes(item));
        } else if (name == QLatin1String("Version")) {
            design.version = decodeText(rawValue);
        } else {
            design.rootExtra.append(qMakePair(name, decodeText(rawValue)));
        }
    }
    for (const auto& c : root.children) {
        if (c.name == "Datasets" || c.name == "Variables") {
            for (const auto& item : c.children) {
                QList<QPair<QString, QString>> attrs;
                for (const auto& [n, v] : item.attrs)
                    attrs.append({QString::fromLatin1(n), decodeText(v)});
                addListItem(design, QString::fromLatin1(c.name), attrs);
            }
        } else if (c.name == "TfrxDataPage") {
            design.hasDataPage = true;
            for (const auto& [n, v] : c.attrs)
                design.dataPageExtra.append({QString::fromLatin1(n), decodeText(v)});
        } else if (c.name == "TfrxReportPage") {
            readPage(c, design.addPage());
        }
    }
}

} // namespace report

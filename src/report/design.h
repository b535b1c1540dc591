#pragma once

#include "report/format.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

namespace report {

// A template that cannot be read or a design that cannot be prepared; the message is for the user.
class ReportError : public std::runtime_error
{
public:
    explicit ReportError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Pixels at 96 dpi per millimetre: band and object geometry is in pixels, pages in mm.
constexpr double kPxPerMm = 96.0 / 25.4;
inline double mm(double millimetres)
{
    return millimetres * kPxPerMm;
}

// Attributes a template carries that the engine does not use; written back unchanged.
using Attributes = QList<QPair<QString, QString>>;

struct Font
{
    QString name = QStringLiteral("Arial");
    int height = -13; // negative: pixels at 96 dpi
    int style = 0;    // 1 bold, 2 italic, 4 underline, 8 strikeout
    QColor color = Qt::black;
    int charset = 1;

    bool operator==(const Font&) const = default;
};

struct Frame
{
    enum class Style
    {
        Solid,
        Dash,
        Dot,
        DashDot,
        DashDotDot,
        Double
    };
    int typ = 0; // 1 left, 2 right, 4 top, 8 bottom
    double width = 1;
    QColor color = Qt::black;
    Style style = Style::Solid;
};

enum class HAlign
{
    Left,
    Right,
    Center,
    Block
};
enum class VAlign
{
    Top,
    Bottom,
    Center
};
enum class ShapeKind
{
    Rectangle,
    RoundRectangle,
    Ellipse,
    Triangle,
    Diamond,
    Diagonal1,
    Diagonal2
};

class ReportObject
{
public:
    enum class Kind
    {
        Memo,
        Line,
        Shape,
        Picture,
        Barcode,    // TfrxBarCodeView, TfrxBarcode2DView
        Unsupported // kept for writing back; named in the preview, not printed
    };

    Kind kind = Kind::Memo;
    QString className; // TfrxMemoView, TfrxSysMemoView, TfrxLineView, TfrxShapeView, TfrxPictureView
    QString name;
    double left = 0, top = 0, width = 0, height = 0;
    bool visible = true;

    // memo
    QString text;
    QString dataSetName;
    QString dataField;
    Font font;
    bool parentFont = true;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    bool allowExpressions = true;
    bool hideZeros = false;
    bool autoWidth = false; // the memo widens to its text
    enum class Stretch
    {
        None,
        ActualHeight,
        MaxHeight // as high as the rest of its band
    } stretchMode = Stretch::None;
    double gapX = 2, gapY = 1;
    // memo and barcode: degrees counterclockwise, 0–359; a memo's text turns, its frame and fill
    // stay, a barcode turns whole within its box
    int rotation = 0;
    DisplayFormat displayFormat;

    // fill (memo, shape) and frame (all)
    QColor color; // invalid = none
    Frame frame;

    // line
    bool diagonal = false;
    // shape
    ShapeKind shape = ShapeKind::Rectangle;
    // picture
    QImage picture;
    bool center = false;
    bool stretched = true;
    bool keepAspectRatio = true;
    QString fileLink;
    bool metafile = false; // embedded picture is a Windows metafile: printed as a placeholder

    // barcode: type as the template names it, what it encodes (an expression; else DataField,
    // else Text with its [...] expressions), and whether the code is printed under the bars
    QString barType;
    QString expression;
    bool showText = true;

    // memo: a condition under which it prints in another font colour and style, or filled
    struct Highlight
    {
        QString condition;  // an expression; empty = no highlight
        QColor fontColor;   // invalid = unchanged
        int fontStyle = -1; // -1 = unchanged
        QColor fill;        // invalid = unchanged
    } highlight;

    Attributes extra;

    QRectF rect() const { return {left, top, width, height}; }
};

class Band
{
public:
    enum class Kind
    {
        ReportTitle,
        PageHeader,
        Header,
        MasterData,
        Footer,
        GroupHeader,
        GroupFooter,
        ReportSummary,
        PageFooter,
        Child,        // printed right after the band that names it in Child
        ColumnHeader, // at the top of every page, under the page header
        ColumnFooter, // at the bottom of every page, above the page footer
        Overlay,      // on every page at the top of the printable area, taking no room
        DetailData,   // data bands nested in the data band of the level above: run for each of its records
        SubdetailData,
        DataBand4,
        DataBand5,
        DataBand6,
        Other
    };

    Kind kind = Kind::MasterData;
    QString className;
    QString name;
    double left = 0, top = 0, width = 0, height = 0;
    bool visible = true;
    bool startNewPage = false;
    bool stretched = false;
    bool reprintOnNewPage = false;
    bool printOnFirstPage = true;
    bool printOnLastPage = true;
    QString dataSetName;
    int rowCount = 0;
    QString condition;
    QString filter;                  // data bands: an expression a record must satisfy to print
    bool printIfDetailEmpty = false; // data bands: print a record whose detail bands have no records
    bool keepTogether = false;       // data bands: a record and its details on one page when they fit
    QString child;
    Font font;
    bool parentFont = true;
    Attributes extra;
    std::vector<std::unique_ptr<ReportObject>> objects;

    // Design helpers: add an object of this band (geometry in pixels, relative to the band).
    ReportObject& addMemo(const QString& name, const QRectF& rect, const QString& text);
    ReportObject& addLine(const QString& name, const QRectF& rect);
    ReportObject& addShape(const QString& name, const QRectF& rect, ShapeKind shape = ShapeKind::Rectangle);
    ReportObject& addPicture(const QString& name, const QRectF& rect);
    // A barcode of the type named as templates name it (bcCode128, bcCodeQR, …) showing expression.
    ReportObject& addBarcode(const QString& name, const QRectF& rect, const QString& barType,
                             const QString& expression);

    // Nesting level of a data band: 1 master, 2 detail, 3 subdetail, up to 6; 0 for other bands.
    int dataLevel() const;

    static QString classNameOf(Kind kind);
    static Kind kindOf(const QString& className);
};

class ReportPage
{
public:
    QString name;
    double paperWidth = 210, paperHeight = 297; // mm
    int paperSize = 9;
    double leftMargin = 10, rightMargin = 10, topMargin = 10, bottomMargin = 10;
    bool landscape = false;
    QString dataSetName; // when set, the whole page prints once for every record
    Font font;
    Attributes extra;
    std::vector<std::unique_ptr<Band>> bands;
    std::vector<std::unique_ptr<ReportObject>> objects; // placed on the page: first page only

    Band& addBand(Band::Kind kind, const QString& name, double height);
    // Width available to bands in pixels.
    double bandWidth() const { return mm(paperWidth - leftMargin - rightMargin); }
};

struct DatasetItem
{
    QString dataSet;
    QString dataSetName;
};

struct VariableItem
{
    QString name;
    QString value; // an expression
    bool isCategory() const { return name.startsWith(u' '); }
};

// A report design: what a .fr3 template holds.
class Design
{
public:
    Design() = default;
    Design(const Design&) = delete;
    Design& operator=(const Design&) = delete;

    void clear();
    ReportPage& addPage(const QString& name = QString());

    ReportObject* findObject(const QString& name) const;
    Band* findBand(const QString& name) const;
    // Sets a variable's expression, adding it when missing.
    void setVariable(const QString& name, const QString& expression);
    const VariableItem* variable(const QString& name) const;
    void addDataset(const QString& dataSetName, const QString& dataSet = QString());

    QString version;
    Attributes rootExtra;
    Attributes dataPageExtra; // the TfrxDataPage element, kept for writing back
    bool hasDataPage = false;
    QList<DatasetItem> datasets;
    QList<VariableItem> variables;
    std::vector<std::unique_ptr<ReportPage>> pages;
};

} // namespace report

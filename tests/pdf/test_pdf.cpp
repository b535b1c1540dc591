// Page PDFs from images and the page join, checked with poppler and qpdf.
#include "pdf/imagepdf.h"
#include "pdf/join.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString freshDir(const QString& name)
{
    const QString dir = testenv::tmpDir() + QLatin1Char('/') + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

QImage solid(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image.convertToFormat(format);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString pdfinfo(const QString& path)
{
    QString out;
    EXPECT_EQ(testenv::run(QStringLiteral("pdfinfo"), {path}, &out), 0) << out.toStdString();
    return out;
}

bool qpdfCheckPasses(const QString& path)
{
    QString out;
    return testenv::run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &out) == 0;
}

// Width × height of the images in page order, as poppler lists them.
QStringList imageSizesByPage(const QString& path)
{
    QString out;
    EXPECT_EQ(testenv::run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}, &out), 0);
    QStringList sizes;
    static const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s+\\d+\\s+image\\s+(\\d+)\\s+(\\d+)"),
                                        QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        sizes << QStringLiteral("p%1:%2x%3").arg(m.captured(1), m.captured(2), m.captured(3));
    }
    return sizes;
}

// The bounding box of dark pixels of page 1 rendered at 72 dpi, i.e. in PDF points.
QRect inkBox(const QString& path)
{
    const QString base = path + QStringLiteral(".render");
    QString out;
    EXPECT_EQ(testenv::run(QStringLiteral("pdftoppm"),
                           {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"),
                            QStringLiteral("-singlefile"), path, base},
                           &out),
              0)
        << out.toStdString();
    const QImage page(base + QStringLiteral(".pgm"));
    QFile::remove(base + QStringLiteral(".pgm"));
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(ImageToA4Pdf, FitsPictureToWholeA4SheetCentred)
{
    const QString dir = freshDir(QStringLiteral("fit"));
    struct Case
    {
        QSize image;
        QImage::Format format; // colour, a scanned bitmap's gray palette, gray
        QRect expected;        // in points on the 595 × 842 sheet
    };
    const Case cases[] = {
        {{400, 200}, QImage::Format_RGB32, {0, 272, 595, 298}},    // wide: full width, centred vertically
        {{100, 400}, QImage::Format_Indexed8, {192, 0, 211, 842}}, // tall: full height, centred horizontally
        {{210, 297}, QImage::Format_Grayscale8, {0, 0, 595, 842}}, // A4 proportions: the whole sheet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.image.width()).arg(c.image.height()).toStdString());
        const QString path = dir + QStringLiteral("/page.pdf");
        QString error;
        ASSERT_TRUE(pdf::imageToA4Pdf(solid(c.image.width(), c.image.height(), c.format), path, &error))
            << error.toStdString();
        EXPECT_TRUE(qpdfCheckPasses(path));
        const QString info = pdfinfo(path);
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts \\(A4\\)"))))
            << info.toStdString();
        // The picture is embedded at its own resolution, not resampled.
        EXPECT_EQ(imageSizesByPage(path),
                  QStringList{QStringLiteral("p1:%1x%2").arg(c.image.width()).arg(c.image.height())});
        const QRect box = inkBox(path);
        EXPECT_LE(std::abs(box.left() - c.expected.left()), 2) << box.left();
        EXPECT_LE(std::abs(box.top() - c.expected.top()), 2) << box.top();
        EXPECT_LE(std::abs(box.width() - c.expected.width()), 2) << box.width();
        EXPECT_LE(std::abs(box.height() - c.expected.height()), 2) << box.height();
    }
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("page.pdf")});
}

TEST(ImageToA4Pdf, NullImageFailsAndKeepsExistingFile)
{
    const QString dir = freshDir(QStringLiteral("nullimage"));
    const QString path = dir + QStringLiteral("/page.pdf");
    writeAll(path, "earlier");
    QString error;
    EXPECT_FALSE(pdf::imageToA4Pdf(QImage(), path, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path), QByteArray("earlier"));
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("page.pdf")});
}

TEST(AppendPages, GrowsDocumentPageByPageInOrder)
{
    const QString dir = freshDir(QStringLiteral("grow"));
    const QString doc = dir + QStringLiteral("/1.pdf");
    const QString page = dir + QStringLiteral("/_str.pdf");
    QStringList expected;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(pdf::imageToA4Pdf(solid(100 + i, 60), page));
        QString error;
        ASSERT_TRUE(pdf::appendPages(doc, page, &error)) << error.toStdString();
        expected << QStringLiteral("p%1:%2x60").arg(i).arg(100 + i);
        EXPECT_EQ(imageSizesByPage(doc), expected);
        EXPECT_TRUE(qpdfCheckPasses(doc));
        EXPECT_EQ(entries(dir), QStringList{QStringLiteral("1.pdf")}); // page consumed, no temporary left
    }

    // A page file of several pages brings all of them, in their order.
    const QString pair = dir + QStringLiteral("/pair.pdf");
    ASSERT_TRUE(pdf::imageToA4Pdf(solid(201, 60), page));
    ASSERT_TRUE(pdf::appendPages(pair, page));
    ASSERT_TRUE(pdf::imageToA4Pdf(solid(202, 60), page));
    ASSERT_TRUE(pdf::appendPages(pair, page));
    ASSERT_TRUE(pdf::appendPages(doc, pair));
    expected << QStringLiteral("p4:201x60") << QStringLiteral("p5:202x60");
    EXPECT_EQ(imageSizesByPage(doc), expected);
    EXPECT_TRUE(qpdfCheckPasses(doc));
    EXPECT_TRUE(pdfinfo(doc).contains(QRegularExpression(QStringLiteral("Pages:\\s+5\\n"))));
}

TEST(AppendPages, FailedJoinLeavesTargetAndPageAsTheyWere)
{
    const QString dir = freshDir(QStringLiteral("fail"));
    const QString validPdf = dir + QStringLiteral("/valid.src");
    ASSERT_TRUE(pdf::imageToA4Pdf(solid(50, 50), validPdf));
    const QByteArray valid = readAll(validPdf);
    QFile::remove(validPdf);

    struct Case
    {
        const char* name;
        QByteArray target; // empty: no target file
        QByteArray page;   // empty: no page file
    };
    const Case cases[] = {
        {"page file missing", valid, {}},
        {"page file not a PDF", valid, "not a pdf at all"},
        {"first page not a PDF", {}, "%PDF-1.4 broken"},
        {"target not a PDF", "garbage target", valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString caseDir = freshDir(QStringLiteral("fail/") + QString::fromLatin1(c.name).replace(' ', '_'));
        const QString doc = caseDir + QStringLiteral("/2.pdf");
        const QString page = caseDir + QStringLiteral("/_str.pdf");
        if (!c.target.isEmpty())
            writeAll(doc, c.target);
        if (!c.page.isEmpty())
            writeAll(page, c.page);
        const QStringList before = entries(caseDir);

        QString error;
        EXPECT_FALSE(pdf::appendPages(doc, page, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(entries(caseDir), before);
        if (!c.target.isEmpty()) {
            EXPECT_EQ(readAll(doc), c.target);
        }
        if (!c.page.isEmpty()) {
            EXPECT_EQ(readAll(page), c.page);
        }
    }
}

namespace {

// Pixels that do not compress, so the PDFs are as large as their pictures.
QImage noise(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 x = seed;
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width; ++i) {
            x = x * 1664525u + 1013904223u;
            image.setPixel(i, y, x >> 8);
        }
    return image;
}

// A small tmpfs mounted on a fresh directory for one test (needs root), filled up to leave
// only `free` bytes, and unmounted again at the end.
class FullDisk
{
public:
    explicit FullDisk(const QString& name) : m_dir(freshDir(name))
    {
        m_mounted =
            testenv::run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                   QStringLiteral("size=256k"), QStringLiteral("tmpfs"), m_dir}) == 0;
    }
    ~FullDisk()
    {
        if (m_mounted)
            testenv::run(QStringLiteral("umount"), {m_dir});
    }
    bool mounted() const { return m_mounted; }
    QString dir() const { return m_dir; }
    // Writes filler files until nothing more fits, then frees `free` bytes of them again.
    void fill(qint64 free)
    {
        const QByteArray block(1024, 'x');
        QFile filler(m_dir + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        filler.setTextModeEnabled(false);
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        const qint64 full = QFileInfo(filler.fileName()).size();
        ASSERT_TRUE(filler.resize(std::max<qint64>(0, full - free)));
    }

private:
    QString m_dir;
    bool m_mounted = false;
};

} // namespace

TEST(FullDisk, NoPdfIsReplacedByATruncatedOne)
{
    // Nothing free, a little free (a partial write), and enough for only part of the join.
    for (const qint64 free : {qint64(0), qint64(4096), qint64(16 * 1024)}) {
        SCOPED_TRACE(free);
        FullDisk disk(QStringLiteral("full"));
        if (!disk.mounted())
            GTEST_SKIP() << "mounting a tmpfs needs root";
        const QString doc = disk.dir() + QStringLiteral("/1.pdf");
        const QString page = disk.dir() + QStringLiteral("/_str.pdf");
        ASSERT_TRUE(pdf::imageToA4Pdf(noise(90, 90, 1), doc));
        ASSERT_TRUE(pdf::imageToA4Pdf(noise(90, 90, 2), page));
        const QByteArray docBefore = readAll(doc);
        const QByteArray pageBefore = readAll(page);
        ASSERT_GT(docBefore.size(), 10000);
        disk.fill(free);
        const QStringList before = entries(disk.dir());

        QString error;
        EXPECT_FALSE(pdf::appendPages(doc, page, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(readAll(doc) == docBefore);
        EXPECT_TRUE(readAll(page) == pageBefore);
        EXPECT_EQ(entries(disk.dir()), before);

        // A new page too large for the space left fails the same way and keeps the earlier one.
        error.clear();
        EXPECT_FALSE(pdf::imageToA4Pdf(noise(160, 160, 3), page, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(readAll(page) == pageBefore);
        EXPECT_EQ(entries(disk.dir()), before);
    }
}

TEST(PageCount, CountsPagesOfSoundPdfsOnly)
{
    const QString dir = freshDir(QStringLiteral("count"));
    const QString one = dir + QStringLiteral("/one.pdf");
    ASSERT_TRUE(pdf::imageToA4Pdf(solid(40, 40), one));
    const QByteArray whole = readAll(one);
    const QString two = dir + QStringLiteral("/two.pdf");
    ASSERT_TRUE(pdf::imageToA4Pdf(solid(40, 40), two));
    ASSERT_TRUE(pdf::appendPages(two, one));
    EXPECT_EQ(pdf::pageCount(two), 2);

    struct Case
    {
        const char* name;
        QByteArray content;
    };
    const Case broken[] = {
        {"empty", {}},
        {"cut in half", whole.left(whole.size() / 2)},
        {"end cut off", whole.left(whole.size() - 40)},
        {"not a PDF", "hello"},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QStringLiteral("/broken.pdf");
        writeAll(path, c.content);
        QString error;
        EXPECT_EQ(pdf::pageCount(path, &error), -1);
        EXPECT_FALSE(error.isEmpty());
    }
}

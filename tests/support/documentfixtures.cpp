#include "documentfixtures.h"

#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace testenv {

QByteArray textPdf(const QStringList& lines)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A5));
        writer.setResolution(300);
        QPainter p(&writer);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSize(14);
        p.setFont(f);
        int y = 300;
        for (const QString& line : lines) {
            p.drawText(150, y, line);
            y += 120;
        }
    }
    return data;
}

QImage scanImage(const QStringList& lines, int width)
{
    QImage image(width, 120 + 110 * int(lines.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    QPainter p(&image);
    p.setPen(Qt::black);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(64);
    p.setFont(f);
    int y = 110;
    for (const QString& line : lines) {
        p.drawText(60, y, line);
        y += 110;
    }
    return image;
}

QByteArray scanJpg(const QStringList& lines)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    scanImage(lines).save(&buffer, "JPG", 90);
    return data;
}

} // namespace testenv

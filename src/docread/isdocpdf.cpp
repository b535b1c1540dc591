#include "docread/isdocpdf.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>

#include <exception>

namespace docread {

namespace {

constexpr size_t maxAttachmentSize = 32 * 1024 * 1024;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Collects decoded stream data up to a limit; past it the data is dropped and overflow set,
// so that a compression bomb costs no more memory than the limit.
class CappedBuffer final : public Pipeline
{
public:
    CappedBuffer() : Pipeline("isdoc attachment", nullptr) {}
    void write(unsigned char const* data, size_t len) override
    {
        if (overflow || bytes.size() + len > maxAttachmentSize) {
            overflow = true;
            return;
        }
        bytes.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
    }
    void finish() override {}

    QByteArray bytes;
    bool overflow = false;
};

bool isIsdocName(const std::string& name)
{
    return QString::fromStdString(name).trimmed().endsWith(QLatin1String(".isdoc"), Qt::CaseInsensitive);
}

} // namespace

bool extractIsdocFromPdf(const QByteArray& pdf, QByteArray* isdoc, QString* error)
{
    try {
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        qpdf.processMemoryFile("document", pdf.constData(), static_cast<size_t>(pdf.size()));
        QPDFEmbeddedFileDocumentHelper attachments(qpdf);
        if (!attachments.hasEmbeddedFiles()) {
            setError(error, QStringLiteral("PDF nemá přílohy."));
            return false;
        }
        for (const auto& [key, file] : attachments.getEmbeddedFiles()) {
            if (!isIsdocName(file->getFilename()) && !isIsdocName(key))
                continue;
            QPDFObjectHandle stream = file->getEmbeddedFileStream();
            if (!stream.isStream())
                continue;
            CappedBuffer buffer;
            const bool ok = stream.pipeStreamData(&buffer, 0, qpdf_dl_generalized, true);
            if (buffer.overflow) {
                setError(error, QStringLiteral("Příloha ISDOC v PDF je příliš velká."));
                return false;
            }
            if (!ok)
                continue;
            *isdoc = buffer.bytes;
            return true;
        }
        setError(error, QStringLiteral("PDF nemá přílohu ISDOC."));
        return false;
    } catch (const std::exception& e) {
        setError(error, QStringLiteral("PDF nelze přečíst: %1").arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
}

} // namespace docread

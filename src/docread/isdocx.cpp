#include "docread/isdocx.h"

#include <QXmlStreamReader>

#include <zip.h>

#include <memory>

namespace docread {

namespace {

constexpr zip_int64_t maxEntries = 10000;
constexpr qsizetype maxEntrySize = 64 * 1024 * 1024;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

struct ZipCloser
{
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser
{
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// An entry's content, read until its end but never past maxEntrySize (a lying size or a
// compression bomb ends the read instead of exhausting memory). Empty on failure.
bool readEntry(zip_t* archive, zip_uint64_t index, QByteArray* out)
{
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file)
        return false;
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (data.size() + n > maxEntrySize)
            return false;
        data.append(buffer, static_cast<qsizetype>(n));
    }
    *out = data;
    return true;
}

struct Manifest
{
    QString mainDocument;
    QStringList supplementary;
};

Manifest readManifest(const QByteArray& xml)
{
    Manifest m;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString file = reader.attributes().value(QLatin1String("filename")).toString();
        if (reader.name() == QLatin1String("maindocument") && m.mainDocument.isEmpty())
            m.mainDocument = file;
        else if (reader.name() == QLatin1String("document") && !file.isEmpty())
            m.supplementary << file;
    }
    return m;
}

} // namespace

bool readIsdocPackage(const QByteArray& zip, IsdocPackage* package, QString* error)
{
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* source = zip_source_buffer_create(zip.constData(), static_cast<zip_uint64_t>(zip.size()), 0, &zerr);
    if (!source) {
        zip_error_fini(&zerr);
        setError(error, QStringLiteral("Balíček ISDOC nelze otevřít."));
        return false;
    }
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &zerr));
    if (!archive) {
        zip_source_free(source);
        zip_error_fini(&zerr);
        setError(error, QStringLiteral("Soubor není balíček ISDOC (zip)."));
        return false;
    }
    zip_error_fini(&zerr);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > maxEntries) {
        setError(error, QStringLiteral("Balíček ISDOC má příliš mnoho souborů."));
        return false;
    }
    QStringList names;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        names << (name ? QString::fromUtf8(name) : QString());
    }
    auto indexOf = [&](const QString& name) -> qsizetype {
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    };
    auto firstEndingWith = [&](const QString& suffix) -> qsizetype {
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names.at(i).endsWith(suffix, Qt::CaseInsensitive))
                return i;
        }
        return -1;
    };

    Manifest manifest;
    const qsizetype manifestIndex = indexOf(QStringLiteral("manifest.xml"));
    QByteArray manifestXml;
    if (manifestIndex >= 0 && readEntry(archive.get(), static_cast<zip_uint64_t>(manifestIndex), &manifestXml))
        manifest = readManifest(manifestXml);

    qsizetype mainIndex = manifest.mainDocument.isEmpty() ? -1 : indexOf(manifest.mainDocument);
    if (mainIndex < 0)
        mainIndex = firstEndingWith(QStringLiteral(".isdoc"));
    if (mainIndex < 0) {
        setError(error, QStringLiteral("Balíček neobsahuje doklad ISDOC."));
        return false;
    }
    IsdocPackage result;
    result.isdocName = names.at(mainIndex);
    if (!readEntry(archive.get(), static_cast<zip_uint64_t>(mainIndex), &result.isdoc)) {
        setError(error, QStringLiteral("Doklad ISDOC v balíčku nelze přečíst."));
        return false;
    }

    qsizetype pdfIndex = -1;
    for (const QString& name : manifest.supplementary) {
        if (name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) && (pdfIndex = indexOf(name)) >= 0)
            break;
    }
    if (pdfIndex < 0)
        pdfIndex = firstEndingWith(QStringLiteral(".pdf"));
    if (pdfIndex >= 0 && !readEntry(archive.get(), static_cast<zip_uint64_t>(pdfIndex), &result.pdf))
        result.pdf.clear();

    *package = result;
    return true;
}

} // namespace docread

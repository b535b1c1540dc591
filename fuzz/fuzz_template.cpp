// The template reader and writer: any bytes either read as a design or fail with ReportError,
// and a design that was read writes a template that reads back and writes the same again.
#include "fuzzsupport.h"
#include "report/fr3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    report::Design design;
    try {
        report::readFr3(bytes, design, QStringLiteral("fuzz.fr3"));
    } catch (const report::ReportError&) {
        return 0;
    }
    const QByteArray written = report::writeFr3(design);
    report::Design again;
    try {
        report::readFr3(written, again, QStringLiteral("again.fr3"));
    } catch (const report::ReportError& e) {
        fuzz::fail("a written template reads back", e.message());
    }
    if (report::writeFr3(again) != written)
        fuzz::fail("a template read back writes the same", QString::fromUtf8(written));
    return 0;
}

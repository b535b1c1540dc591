// The template reader: any bytes either read as a design or fail with ReportError. With
// LEDRANA_FUZZ_ROUNDTRIP=1 a design that was read must also write and read back to the same
// template; that check stays off in CI until the writer stops copying attribute names it
// cannot write (inputs in fuzz/crashes/report/).
#include "fuzzsupport.h"
#include "report/fr3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init();
    static const bool roundTrip = qEnvironmentVariableIntValue("LEDRANA_FUZZ_ROUNDTRIP") == 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    report::Design design;
    try {
        report::readFr3(bytes, design, QStringLiteral("fuzz.fr3"));
    } catch (const report::ReportError&) {
        return 0;
    }
    const QByteArray written = report::writeFr3(design);
    if (!roundTrip)
        return 0;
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

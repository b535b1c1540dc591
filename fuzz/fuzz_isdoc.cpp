// An ISDOC invoice as XML and as a zip package: any bytes give invoice data or an error
// text, never a crash.
#include "docread/isdoc.h"
#include "docread/isdocx.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    (void)docread::parseIsdoc(bytes, &error);
    docread::IsdocPackage package;
    (void)docread::readIsdocPackage(bytes, &package, &error);
    return 0;
}

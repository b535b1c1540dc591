// The text of a QR code on an invoice (QR Faktura or a payment code with an invoice part):
// any text gives invoice data or an error text, never a crash, and what it reads is bounded.
#include "docread/qrtext.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto invoice = docread::parseQrText(text, &error);
    if (!invoice && error.isEmpty())
        fuzz::fail("a refused text says why", text);
    return 0;
}

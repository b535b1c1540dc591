// The update server's version file and the version block of a program file: any bytes give a
// stamp of at most 19 characters (or none) and a version (or none), without a crash.
#include "fuzzsupport.h"
#include "update/novaver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    bool hasSecondLine = false;
    const QString stamp = update::serverStamp(bytes, &hasSecondLine);
    if (stamp.size() > 19 || (!hasSecondLine && !stamp.isEmpty()))
        fuzz::fail("a stamp is at most 19 characters of the second line", stamp);
    if (update::isNewer(stamp, stamp))
        fuzz::fail("a stamp is not newer than itself", stamp);
    (void)update::isNewer(stamp, QStringLiteral("2024-03-05 10:20:30"));

    const update::FileVersion v = update::fileVersion(fuzz::writeInput(data, size, QStringLiteral("ledrana.exe")));
    if (v.major < -1 || v.major > 0xFFFF || v.minor < 0 || v.minor > 0xFFFF)
        fuzz::fail("version numbers are 16-bit", update::versionText(v));
    return 0;
}

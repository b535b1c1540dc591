#include "fuzzsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {
bool throwOnFailure = false;
}

void init()
{
    // The suite's replay test has its own application; the fuzzer starts one here and never
    // destroys it: run from the exit handlers, after Qt's own globals, the destructor crashes.
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's warnings about broken input would drown the fuzzer's own output.
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

QString scratchDir()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/ledrana-fuzz-XXXXXX")
                                                                       : QDir::tempPath() + "/ledrana-fuzz-XXXXXX");
    if (!dir.isValid())
        fail("a scratch directory can be made", dir.errorString());
    return dir.path();
}

QString writeInput(const uint8_t* data, size_t size, const QString& name)
{
    const QString path = scratchDir() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        fail("the input can be written to a file", f.errorString());
    return path;
}

void replayMode()
{
    throwOnFailure = true;
}

void fail(const char* property, const QString& detail)
{
    if (throwOnFailure)
        throw PropertyFailure(QStringLiteral("%1: %2").arg(QString::fromUtf8(property), detail).toStdString());
    std::fprintf(stderr, "\nPROPERTY FAILED: %s\n%s\n", property, detail.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz

// Feeds one fuzzing harness its seed corpus and the inputs that once broke its reader; the
// harness checks the reader's properties on each and the sanitized build checks memory.
#include "fuzzsupport.h"
#include "testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzReplay, SavedInputsKeepTheReadersProperties)
{
    fuzz::replayMode();
    const QString root = testenv::sourceDir() + QStringLiteral("/fuzz/");
    bool any = false;
    for (const char* kind : {"corpus/", "regressions/"}) {
        const QDir dir(root + QLatin1String(kind) + QLatin1String(LEDRANA_FUZZ_HARNESS));
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Name)) {
            QFile f(info.filePath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << info.filePath().toStdString();
            const QByteArray bytes = f.readAll();
            try {
                LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
            } catch (const fuzz::PropertyFailure& e) {
                ADD_FAILURE() << info.filePath().toStdString() << ": " << e.what();
            }
            any = true;
        }
    }
    EXPECT_TRUE(any) << "no saved inputs for " << LEDRANA_FUZZ_HARNESS;
}

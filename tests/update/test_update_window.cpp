// The main window's own update check: half a second after start-up it finds a newer version
// on a real FTP server, tells the user through the window's message dialog, starts the
// installer through the hook the window's update object carries and closes the window.
#include "app/messagedialog.h"
#include "base/inifile.h"
#include "ftptestserver.h"
#include "testdb.h"
#include "update/updatecheck.h"
#include "update/windowcheck.h"
#include "updatetestenv.h"
#include "window/tform3.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using app::MessageDialog;

TEST(UpdateWindow, NewerVersionFoundAfterStartEndsTheProgram)
{
    testenv::TestDb db(QStringLiteral("upw"));
    UpdateTestDirs dirs(QStringLiteral("window"));
    dirs.publish(update::kInstallerFile, "#!/bin/sh\n");
    dirs.publish(update::kVersionFile,
                 versionFileWith(UpdateTestDirs::programTime().addSecs(2).toString("yyyy-MM-dd HH:mm:ss")));
    FtpTestServer server(dirs.serverRoot());
    ASSERT_NE(server.port(), 0);
    db.writeSettingsFile(dirs.programDir());
    base::IniFile ini(dirs.programDir() + QStringLiteral("ledrana.ini"));
    ASSERT_TRUE(ini.setValue(QStringLiteral("LogOn"), QStringLiteral("FTP"), QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(ini.setValue(QStringLiteral("LogOn"), QStringLiteral("FTPport"), QString::number(server.port())));
    MessageDialog::setAutoAnswer(true, MessageDialog::Answer::First);
    MessageDialog::takeShown();

    QStringList installer;
    {
        Tform3 form;
        form.updateCheck().hooks().startInstaller = [&](const QString& program, const QStringList& arguments,
                                                        const QString& commandLine) {
            installer << program << arguments << commandLine;
        };
        form.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !installer.isEmpty(); }, 20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000));
    }
    QStringList shown;
    for (const auto& s : MessageDialog::takeShown())
        shown << s.text;
    MessageDialog::setAutoAnswer(false);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Nyní bude aktualizován program Ledrana.\rNutný restart programu!")});
    EXPECT_EQ(
        installer,
        QStringList({dirs.workDir() + QStringLiteral("/setupledrana.exe"), QStringLiteral("/DIR=") + dirs.programDir(),
                     QStringLiteral("setupledrana.exe /DIR=\"") + dirs.programDir() + QLatin1Char('"')}));
}

} // namespace

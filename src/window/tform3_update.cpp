// The main window's update check, run once half a second after start-up.
#include "app/messagedialog.h"
#include "app/settingsstore.h"
#include "base/inifile.h"
#include "update/windowcheck.h"
#include "window/tform3.h"

#include <QCoreApplication>

void Tform3::connectUpdate()
{
    update::UpdateHooks hooks;
    hooks.showInformation = [this](const QString& text) { app::MessageDialog::info(this, text); };
    // hooks.startInstaller stays empty: a detached, visible process.
    hooks.endProgram = [this] {
        QCoreApplication::quit();
        QCoreApplication::processEvents();
        close();
    };
    m_update = std::make_unique<update::WindowCheck>(std::move(hooks));
}

update::WindowCheck& Tform3::updateCheck()
{
    return *m_update;
}

void Tform3::Aktualizaceprogr(bool quiet)
{
    m_update->run(quiet, base::IniFile(app::settingsPath()));
}

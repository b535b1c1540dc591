#pragma once

#include "update/updatecheck.h"

namespace update {

// The main window's update check: the hooks it runs with, given once at construction.
class WindowCheck final
{
public:
    explicit WindowCheck(UpdateHooks hooks) : m_hooks(std::move(hooks)) {}

    // Runs the check with the settings file's "LogOn" section; quiet keeps the "no newer
    // version" message back. Returns the result letter of runUpdateCheck.
    QString run(bool quiet, const base::IniFile& settings) const;

    // Tests replace the installer start here to record it instead.
    UpdateHooks& hooks() { return m_hooks; }

private:
    UpdateHooks m_hooks;
};

} // namespace update

#include "update/windowcheck.h"

namespace update {

QString WindowCheck::run(bool quiet, const base::IniFile& settings) const
{
    return runUpdateCheck(quiet, settings, m_hooks);
}

} // namespace update

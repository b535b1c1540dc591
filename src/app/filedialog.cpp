#include "app/filedialog.h"

#include <QFileDialog>

namespace app {

namespace {
std::optional<QString> g_nextFileName;
}

QString FileDialog::choose(QFileDialog& dialog)
{
    if (g_nextFileName) {
        const QString name = *g_nextFileName;
        g_nextFileName.reset();
        return name;
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void FileDialog::setNextFileName(std::optional<QString> fileName)
{
    g_nextFileName = std::move(fileName);
}

} // namespace app

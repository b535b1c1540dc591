#pragma once

#include <QString>

#include <optional>

class QFileDialog;

namespace app {

// The program's file dialogs: each is set up by its caller and run here, so that one test
// hook answers all of them.
class FileDialog final
{
public:
    // Runs the dialog; the chosen file, or empty when it was cancelled.
    static QString choose(QFileDialog& dialog);

    // Test hook: the next dialog is not shown and gives this name (empty: cancelled);
    // nullopt shows dialogs again.
    static void setNextFileName(std::optional<QString> fileName);
};

} // namespace app

#pragma once

#include <QTranslator>

#include <memory>

namespace app {

// Qt's own texts (the file dialog, standard buttons, context menus of edit fields) in Czech,
// as the rest of the program speaks, whatever the system locale. Null when the translation
// files are not installed; the program then shows Qt's English texts.
std::unique_ptr<QTranslator> czechQtTranslator();

} // namespace app

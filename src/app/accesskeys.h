#pragma once

class QWidget;

namespace app {

// One access letter, one action: where several buttons and labelled fields of a window
// share an access letter (Alt+letter), a press goes to the first of them in the window's
// tab order that can take it now (shown and enabled), every time, instead of going round
// the controls. Run once the window's controls and tab order are built.
void resolveAccessKeys(QWidget* window);

} // namespace app

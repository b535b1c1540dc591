#pragma once

#include <gtest/gtest.h>

#include <Qt>

#include <functional>

class QWidget;

namespace testenv {

// Runs `open`, which shows a modal dialog with exec(), and hands the dialog to `answer` once
// it is up. Fails, instead of hanging the run, when no dialog appeared or when the dialog was
// still open after `timeoutMs` (it is then closed, so the test goes on).
::testing::AssertionResult runModal(const std::function<void()>& open, const std::function<void(QWidget*)>& answer,
                                    int timeoutMs = 5000);

// Runs `open`; the message dialog it shows is shown for real and answered by a key press
// (Enter: the first button, Esc: the second), so the focus moves as it would for a person.
::testing::AssertionResult answerMessageByKey(const std::function<void()>& open, Qt::Key key, int timeoutMs = 5000);

} // namespace testenv

#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

namespace testenv {

// Acts on every window with the object name when it is shown, while the watch lives; counts
// the showings. For windows a test cannot reach before they appear (page previews, progress).
class WindowWatch : public QObject
{
public:
    WindowWatch(const QString& objectName, std::function<void(QWidget*)> act)
        : m_name(objectName), m_act(std::move(act))
    {
        qApp->installEventFilter(this);
    }
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == m_name) {
            ++shown;
            m_act(static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    QString m_name;
    std::function<void(QWidget*)> m_act;
};

} // namespace testenv

#include "app/accesskeys.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHash>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QShortcutEvent>
#include <QWidget>

namespace app {

namespace {

QKeySequence accessKey(QWidget* w)
{
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return QKeySequence::mnemonic(button->text());
    if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
        return QKeySequence::mnemonic(label->text());
    return {};
}

// The control the access letter acts on: a button itself, a label's field.
QWidget* actor(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->buddy();
    return w;
}

// Takes the ambiguous presses of a window's shared access letters and gives each to the
// first control of its group in the tab order.
class AccessKeys final : public QObject
{
public:
    explicit AccessKeys(QWidget* window) : QObject(window), m_window(window)
    {
        QList<QWidget*> all;
        // Tab order first, then the controls that take no focus, in the window's order.
        for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
            all << w;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (!all.contains(w))
                all << w;
        QHash<QWidget*, int> place;
        for (int i = 0; i < all.size(); ++i)
            place.insert(all[i], i);
        QHash<QKeySequence, QList<QWidget*>> byKey;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            const QKeySequence key = accessKey(w);
            if (!key.isEmpty() && actor(w))
                byKey[key] << w;
        }
        for (auto it = byKey.begin(); it != byKey.end(); ++it) {
            if (it.value().size() < 2)
                continue;
            QList<QWidget*> group = it.value();
            std::stable_sort(group.begin(), group.end(), [&](QWidget* a, QWidget* b) {
                return place.value(actor(a), int(all.size())) < place.value(actor(b), int(all.size()));
            });
            for (QWidget* w : group) {
                m_groups.insert(w, group);
                w->installEventFilter(this);
            }
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Shortcut || !static_cast<QShortcutEvent*>(event)->isAmbiguous())
            return false;
        const auto it = m_groups.constFind(static_cast<QWidget*>(watched));
        if (it == m_groups.constEnd())
            return false;
        for (QWidget* w : *it) {
            QWidget* target = actor(w);
            if (!target || !target->isEnabled() || !target->isVisibleTo(m_window))
                continue;
            if (auto* button = qobject_cast<QAbstractButton*>(target))
                button->click();
            else
                target->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        return false;
    }

private:
    QWidget* m_window;
    QHash<QWidget*, QList<QWidget*>> m_groups;
};

} // namespace

void resolveAccessKeys(QWidget* window)
{
    new AccessKeys(window);
}

} // namespace app

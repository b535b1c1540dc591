#include "entry/entrypanel.h"

#include "db/error.h"
#include "entry/claims.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace entry {
namespace {

// Calls back on one kind of event of the watched object, letting the event go on.
class EventHook final : public QObject
{
public:
    EventHook(QObject* parent, QEvent::Type type, std::function<void()> fn)
        : QObject(parent), m_type(type), m_fn(std::move(fn))
    {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            m_fn();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_fn;
};

} // namespace

EntryPanel::EntryPanel(db::Connection& connection, QWidget* panel, QWidget* window)
    : m_connection(connection), m_holder(newHolderId())
{
    panel->installEventFilter(new EventHook(this, QEvent::Hide, [this, panel] {
        if (panel->isHidden())
            release();
    }));
    window->installEventFilter(new EventHook(this, QEvent::Close, [this] { release(); }));
    m_renew = new QTimer(this);
    m_renew->setInterval(kLeaseSeconds * 1000 / 5);
    connect(m_renew, &QTimer::timeout, this, &EntryPanel::renew);
    m_renew->start();
}

EntryPanel::~EntryPanel()
{
    release();
}

void EntryPanel::setState(State state)
{
    m_state = state;
    emit stateChanged(state);
}

void EntryPanel::release()
{
    if (!m_holding)
        return;
    m_holding = false;
    try {
        releaseHolds(m_connection, m_holder);
    } catch (const db::Error&) {
    }
}

void EntryPanel::renew()
{
    if (!m_holding)
        return;
    try {
        m_holding = renewHold(m_connection, m_holder);
    } catch (const db::Error&) {
    }
}

} // namespace entry

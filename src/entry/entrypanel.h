#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

class QTimer;
class QWidget;

namespace db {
class Connection;
}

namespace entry {

// The entry panel's state and its hold on the row it shows. The panel holds a row (a
// lease in the table of held rows, renewed while held) from an allocation or an edit from
// the list until the record is saved, the panel is hidden or the window closes. Its
// watchers on the panel and the window belong to this object: once it is destroyed,
// nothing of it runs.
class EntryPanel final : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        NoRecord,     // nothing loaded yet
        NewEntry,     // a newly allocated record is being filled in
        EditFromList, // a record taken from the list is being edited
        ListMode      // the panel is left for the list
    };

    // `panel` is the entry panel's frame, `window` the window whose closing ends the hold.
    EntryPanel(db::Connection& connection, QWidget* panel, QWidget* window);
    ~EntryPanel() override;

    State state() const { return m_state; }
    void setState(State state);

    // This panel's name in the table of held rows.
    QString holder() const { return m_holder; }
    bool holding() const { return m_holding; }
    void setHolding(bool holding) { m_holding = holding; }
    // Ends the hold now; a failure only lets the lease run out.
    void release();

    // The entry query's row as it was loaded, to tell what the user changed.
    const QVariantList& loaded() const { return m_loaded; }
    void setLoaded(QVariantList values) { m_loaded = std::move(values); }

signals:
    // Emitted on every setState, also when the state stays, so that whoever follows it
    // shows the state again.
    void stateChanged(entry::EntryPanel::State state);

private:
    void renew();

    db::Connection& m_connection;
    QString m_holder;
    QVariantList m_loaded;
    bool m_holding = false;
    State m_state = State::NoRecord;
    QTimer* m_renew = nullptr;
};

} // namespace entry

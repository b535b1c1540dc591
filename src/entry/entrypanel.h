#pragma once

#include "entry/records.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

class QFrame;
class QPushButton;
class QTimer;
class QWidget;

namespace db {
class Connection;
class Dataset;
} // namespace db

namespace list {
class InvoiceList;
class GridView;
} // namespace list

namespace entry {

class DbEdit;
class DbDateEdit;
class DbComboBox;
class DbText;

// What the entry panel works on besides its widgets: the connection, the entry query (one
// record), the scratch query, the list query and its object, and the configured first numbers of the kinds
// (read at start-up, after the panel is made, hence references).
struct EntryContext
{
    db::Connection& connection;
    db::Dataset& entry;
    db::Dataset& scratch;
    db::Dataset& listQuery; // read here; moved only through the list object
    list::InvoiceList& list;
    const QString& firstFP;
    const QString& firstFV;
    // Switches the side panel's list buttons on or off.
    std::function<void(bool)> setSideButtonsEnabled;
};

// The widgets the panel moves, under their design names.
struct EntryWidgets
{
    QWidget* window = nullptr;   // parent of the dialogs; its closing ends the hold
    QFrame* ScrollBox = nullptr; // the entry panel
    QFrame* Panel5 = nullptr;    // the panel's button column
    QFrame* Panel2 = nullptr;    // the side panel of the list
    list::GridView* RxDBGrid1 = nullptr;
    DbEdit* EditPOR_CIS = nullptr;
    DbComboBox* editdruh = nullptr;
    DbEdit* EditCISLO = nullptr;
    DbDateEdit* DBDateEdit2 = nullptr;
    DbEdit* editico = nullptr;
    DbEdit* EditNAZEV = nullptr;
    DbEdit* EditCIS_FAK = nullptr;
    DbEdit* editd_text = nullptr;
    DbEdit* EditCASTKA = nullptr;
    DbDateEdit* DBDateEdit3 = nullptr;
    DbDateEdit* DBDateEdit1 = nullptr;
    DbEdit* suiDBEdit1 = nullptr;
    DbText* DBText1 = nullptr;
};

// The entry panel: its state, its hold on the row it shows, the field checks and the record
// operations. The panel holds a row (a lease in the table of held rows, renewed while held)
// from an allocation or an edit from the list until the record is saved, the panel is
// hidden or the window closes. Its watchers on the panel and the window belong to this
// object: once it is destroyed, nothing of it runs.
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

    EntryPanel(const EntryContext& context, const EntryWidgets& widgets);
    ~EntryPanel() override;

    State state() const { return m_state; }
    void setState(State state);

    // This panel's name in the table of held rows.
    QString holder() const { return m_holder; }
    bool holding() const { return m_holding; }
    void setHolding(bool holding) { m_holding = holding; }
    // Ends the hold now; a failure only lets the lease run out.
    void release();

    // The record in the panel as it was loaded and the numbers handed out in this entry.
    const EntrySession& session() const { return m_session; }
    const QVariantList& loaded() const { return m_session.loaded; }

    // Loads the entry query with one row of ledrana (browse state); the fields show it.
    void load(long long id);
    // The fields show the entry query anew.
    void show();

    // A field was left: its text goes into the row (after a warning about characters the
    // table cannot hold). False when no record is loaded, so no check runs.
    bool leaveField(QWidget* field);

    // The operations and checks behind the panel's buttons and fields.
    void newRecordMode(); // the side panel's "Nový záznam"
    void newRecord();     // the panel's "Nový záznam": the next allocated row
    void edit();          // Oprava
    void save();          // Zapsat
    void clear();         // Zrušit obsah
    void copy();          // Kopie načtené
    void markDeleted();   // Smazat
    void kindLeft();
    void icoLeft();
    void invoiceNumberLeft();
    void textLeft();
    void datesLeft();
    void pickText(); // the "?" text picker

signals:
    // Emitted on every setState, also when the state stays, so that whoever follows it
    // shows the state again.
    void stateChanged(entry::EntryPanel::State state);
    // A record was written: `fromId` is the row the panel held, `id` the row written (they
    // differ when another workstation took the row meanwhile). The entry query holds the
    // written record while this is emitted, before the next record is allocated.
    void saved(long long fromId, long long id);

private:
    void renew();
    QList<DbEdit*> edits() const;
    void disableSidePanel();
    void leaveFocusedField();
    // Puts the focus into a field after a dialog as Tab would: its content selected.
    void refocus(DbEdit* field);
    void writeSaved(const SaveOutcome& out);

    EntryContext m_ctx;
    EntryWidgets m_w;
    QString m_holder;
    EntrySession m_session;
    bool m_holding = false;
    State m_state = State::NoRecord;
    QTimer* m_renew = nullptr;
    // Per field, the text last warned about as not storable, so leaving it again keeps it.
    QHash<QWidget*, QString> m_warned;
};

} // namespace entry

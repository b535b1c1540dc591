#pragma once

#include "app/gridcolumn.h"
#include "app/settingsstore.h"
#include "db/connection.h"
#include "db/dataset.h"

#include <QMainWindow>

#include <memory>

class QFrame;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QTimer;
class QScrollArea;

namespace entry {
class EntryPanel;
struct PendingDocument;
struct DocumentStart;
class DbEdit;
class DbDateEdit;
class DbComboBox;
class DbText;
} // namespace entry

namespace report {
class Report;
}

namespace printing {
class Printing;
}

namespace documents {
class InvoiceDocuments;
}

namespace update {
class WindowCheck;
}

namespace list {
class InvoiceList;
class GridView;
class ListModel;
enum class Narrowed;
} // namespace list

namespace documents {
class IndexStatus;
}

// The main window: the invoice list above, the entry panel below. It owns the one database
// connection and the queries on it. Handlers keep the names the system gives them; each is
// thin and runs inside the error guard.
// Each section below keeps its controls and helpers private; public are the handlers, the
// start-up and shut-down, and the accessors to the subsystem objects and the queries.
class Tform3 : public QMainWindow
{
    Q_OBJECT
public:
    explicit Tform3(QWidget* parent = nullptr);
    ~Tform3() override;

    // ---- start-up and shut-down ----
    void FormCreate();
    void FormShow();
    void FormClose();
    void Timer1Timer();
    bool formShown() const { return m_shown; }

    // ---- what the window owns, for the code that wires it up and for tests ----
    db::Connection& connection() { return ZConnection1; }
    db::Dataset& listQuery() { return ZQuery1; }
    db::Dataset& entryQuery() { return ZQuery2; }
    // The first numbers of the received and the issued series, read at start-up.
    const QString& firstReceivedNumber() const { return Prvni_FP; }
    const QString& firstIssuedNumber() const { return Prvni_FV; }

    // ---- shared objects ----
private:
    db::Connection ZConnection1;
    db::Dataset ZQuery1{ZConnection1}; // the list
    db::Dataset ZQuery2{ZConnection1}; // the entry panel's one record
    db::Dataset table2{ZConnection1};  // scratch statements
    app::SettingsStore FormStorage1;
    QTimer* Timer1 = nullptr;

    // Window-level settings, read once at start-up.
    QString Prvni_FP;
    QString Prvni_FV;
    QString Jen_cteni;

public:
    bool viewOnly() const { return Jen_cteni == QLatin1String("ano"); }

    // ---- list ----
    // The list subsystem: moving, reopening, ordering, selection, marks, column layout.
    list::InvoiceList& invoiceList();
    // Shows the entry panel for typing; the side buttons wait meanwhile.
    void setEntryMode();
    bool entryPanelVisible() const;

private:
    list::GridView* RxDBGrid1 = nullptr;
    list::ListModel* listModel = nullptr;
    // Reopens the list query with its text, ordering and selection; the grid follows.
    void reopenList();
    // Moves the list (and the grid) to a row in list order.
    void moveList(int row);
    // Moves the list to the row with this id; false when the list does not hold it.
    bool locateListId(long long id);
    // The grid follows the list query's current row.
    void syncGrid();
    // Rows marked in the grid, in list order.
    QList<int> markedRows() const;
    void setListMode();
    void setSideButtonsEnabled(bool enabled);
    void saveLayout();
    void loadLayout();

public:
    // Grid events.
    void suitempRxDBGrid1CellClick(const QModelIndex& index);
    void suitempRxDBGrid1MouseDown();
    void RxDBGrid1MouseEnter();
    void RxDBGrid1DblClick();
    void RxDBGrid1Enter();
    void suitempRxDBGrid1Exit();
    void RxDBGrid1TitleClick(int column);
    void Pidat1Click();
    void Ubratvku1Click();

private:
    // Side panel.
    QFrame* Panel2 = nullptr;
    QPushButton* ColorButton1 = nullptr;  // Oprava
    QPushButton* ColorButton8 = nullptr;  // Smazat
    QPushButton* ColorButton13 = nullptr; // Nový záznam
    QPushButton* ColorButton14 = nullptr; // Součet Kč
    QPushButton* ColorButton15 = nullptr; // Tisk výběru
    QPushButton* clrbutton1 = nullptr;    // Tisk průvodek
    QPushButton* ColorButton12 = nullptr; // Ukaž doklad
    QPushButton* NovyZDokladu1 = nullptr; // Nový záznam z dokladu
    QPushButton* NovyZeSkenu1 = nullptr;  // Nový záznam ze skenovaného dokladu
    QFrame* DBNavigator1 = nullptr;
    QLabel* LMDPanelFill1 = nullptr; // the sum panel
    QWidget* listArea = nullptr;

    // Entry panel.
    QFrame* ScrollBox = nullptr;
    QFrame* Panel5 = nullptr;
    entry::DbEdit* EditPOR_CIS = nullptr;
    entry::DbComboBox* editdruh = nullptr;
    entry::DbEdit* EditCISLO = nullptr;
    entry::DbDateEdit* DBDateEdit2 = nullptr; // Datum
    entry::DbEdit* editico = nullptr;
    entry::DbEdit* EditNAZEV = nullptr;
    entry::DbEdit* EditCIS_FAK = nullptr;
    entry::DbEdit* editd_text = nullptr;
    entry::DbEdit* EditCASTKA = nullptr;
    entry::DbDateEdit* DBDateEdit3 = nullptr; // Vystaveno
    entry::DbDateEdit* DBDateEdit1 = nullptr; // Splatnost
    entry::DbEdit* suiDBEdit1 = nullptr;      // Zaplaceno
    entry::DbText* DBText1 = nullptr;         // Dnů spl.
    QPushButton* suiButton1 = nullptr;        // "?"
    QPushButton* ColorButton2 = nullptr;      // Nový záznam
    QPushButton* ColorButton5 = nullptr;      // Tisk průvodky
    QPushButton* ColorButton4 = nullptr;      // Zrušit obsah
    QPushButton* ColorButton6 = nullptr;      // Kopie načtené
    QPushButton* ColorButton3 = nullptr;      // Zapsat
    QPushButton* ColorButton10 = nullptr;     // Doklady k FA
    QPushButton* NovyZDokladu2 = nullptr;     // Nový záznam z dokladu
    QPushButton* NovyZeSkenu2 = nullptr;      // Nový záznam ze skenovaného dokladu
    QMenu* PopupMenu2 = nullptr;

    // ---- record entry (src/entry) ----
    void connectEntry();

public:
    void ColorButton2Click();  // new-record allocation
    void ColorButton13Click(); // side panel's new-entry mode
    void ColorButton1Click();  // Oprava
    void ColorButton3Click();  // Zapsat
    void ColorButton4Click();  // Zrušit obsah
    void ColorButton6Click();  // Kopie načtené
    void ColorButton8Click();  // Smazat
    // Exit checks of the entry fields and the "?" text picker.
    void EditDRUHExit();
    void editicoExit();
    void EditCIS_FAKExit();
    void EditD_TEXTExit();
    void suiButton1Click();
    void DBDateEdit1Exit();
    // The entry panel's state and its hold on a row.
    entry::EntryPanel& entryPanel();

private:
    // Loads the entry query with one row of ledrana (browse state); the fields show it.
    void loadEntry(long long id);
    // The entry fields show the entry query anew.
    void showEntry();
    // This window's name in the table of rows held by entry panels.
    QString entryHolder() const;

    // ---- new record from a document (src/window/tform3_fromdocument.cpp) ----
    void connectFromDocument();
    // Nový záznam z dokladu: a new record filled from a chosen document, or from one scanned
    // now, which is stored as the record's "Faktura" when the record is written.
    void newRecordFromDocument(bool fromSidePanel, bool scanned = false);
    // Scans the document for a new record; false when the user gave up.
    bool scanForNewRecord(entry::DocumentStart* start);
    // Warns of an IČO with a wrong check digit; false when the user goes back to correct it.
    bool checkIcoDigit();
    // Stores the document a record was started from, once the record allocated on that row is
    // written (savedFromId: the row the panel had before Zapsat).
    void storePendingDocument(long long savedFromId);
    void dropPendingDocument();

    // ---- list tools (src/list/tform3_listtools.cpp) ----
    QMenu* PopupMenu1 = nullptr; // the grid's context menu
    QAction* vyhledat1 = nullptr;
    QAction* Setdtpodlepoadovhosla1 = nullptr;      // order by por_cis
    QAction* SetditpodleIA1 = nullptr;              // order by ico, por_cis
    QAction* Setditpodlenzvu1 = nullptr;            // order by nazev
    QAction* Setditpodleslafaktury1 = nullptr;      // order by cis_fak
    QAction* Setdtpodlesladodavatele1 = nullptr;    // order by druh, cislo
    QAction* Setditpodlevybranhosloupce1 = nullptr; // order by the selected column
    QAction* Nesetdn1 = nullptr;                    // unordered (por_cis)
    QAction* VybratIO1 = nullptr;
    QAction* Vybratdruh1 = nullptr;
    QAction* Vybratpodlesplatnosti1 = nullptr;
    QAction* Vybratpodlevybranhosloupce1 = nullptr;
    QAction* Vybranexportovat1 = nullptr;
    QAction* Celseznam1 = nullptr;
    void connectListTools();
    // Orders the list by a key list, staying on the current invoice.
    void setr(const QString& keys);
    // Narrows the list to the rows sharing the current row's value of a grid field.
    void vyber(const QString& name);
    // The search dialog over the list, on a grid column.
    void searchColumn(int column);

public:
    void vyhledat1Click();
    void Setdtpodlepoadovhosla1Click();
    void SetditpodleIA1Click();
    void Setditpodlenzvu1Click();
    void Setditpodleslafaktury1Click();
    void Setdtpodlesladodavatele1Click();
    void Setditpodlevybranhosloupce1Click();
    void Nesetdn1Click();
    void VybratIO1Click();
    void Vybratdruh1Click();
    void Vybratpodlesplatnosti1Click();
    void Vybratpodlevybranhosloupce1Click();
    void Celseznam1Click();
    void ColorButton14Click(); // sum
    void LMDPanelFill1DblClick();
    void Vybranexportovat1Click();

    // ---- finding and restoring (src/window/tform3_findall.cpp) ----
    QAction* Hledatvdokladech1 = nullptr; // search in the documents' text
    QAction* Vybratneuhrazene1 = nullptr; // unpaid invoices past their due date
    QAction* Historiezaznamu1 = nullptr;  // the current invoice's change history
    documents::IndexStatus* indexStatus = nullptr;
    void connectFindAll();
    // Ensures the history triggers and the text tables, starts the background indexer.
    void startFindAll();
    list::Narrowed Hledatvdokladech1Click();
    list::Narrowed Vybratneuhrazene1Click();
    list::Narrowed narrowed(list::Narrowed result);
    void Historiezaznamu1Click();

    // ---- documents (src/documents) ----
private:
    void connectDocuments();

public:
    void ColorButton10Click(); // Doklady k FA
    void ColorButton12Click(); // Ukaž doklad

    // ---- printing (src/printing) ----
private:
    void connectPrinting();
    std::unique_ptr<report::Report> frxReport1; // the report component, built-in list design
    void runReport(const QString& templateName, const db::Dataset& query);

public:
    void ColorButton5Click();  // cover sheet of the record in the panel
    void clrbutton1Click();    // cover sheets of the marked received invoices
    void ColorButton15Click(); // list print

    // ---- update (src/update) ----
private:
    void connectUpdate();

public:
    void Aktualizaceprogr(bool quiet);
    // The update check and its hooks; tests record the installer start there.
    update::WindowCheck& updateCheck();

signals:
    // The entry query was reloaded or its changes dropped: the entry fields show it anew.
    void entryReloaded();
    // A column title of the list grid was clicked.
    void titleClicked(int column);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void buildSidePanel(QWidget* parent);
    void buildEntryPanel(QWidget* parent);
    void applyColumnWidths();

    std::unique_ptr<list::InvoiceList> m_list;
    std::unique_ptr<printing::Printing> m_printing;
    std::unique_ptr<documents::InvoiceDocuments> m_documents;
    std::unique_ptr<update::WindowCheck> m_update;
    std::unique_ptr<entry::EntryPanel> m_entry;
    std::unique_ptr<entry::PendingDocument> m_pendingDocument;
    bool m_shown = false;
    bool m_closed = false;
    bool m_layoutBroken = false;
};

// Record entry handlers of the main window: each hands over to the entry panel object
// (src/entry/entrypanel.*), which owns the checks and the record operations.
#include "app/guard.h"
#include "entry/dbwidgets.h"
#include "entry/entrypanel.h"
#include "window/tform3.h"

#include <QPushButton>

QString Tform3::entryHolder() const
{
    return m_entry->holder();
}

entry::EntryPanel& Tform3::entryPanel()
{
    return *m_entry;
}

void Tform3::connectEntry()
{
    entry::EntryContext context{
        ZConnection1, ZQuery2,  table2,   ZQuery1,
        *m_list,      Prvni_FP, Prvni_FV, [this](bool enabled) { setSideButtonsEnabled(enabled); }};
    entry::EntryWidgets widgets;
    widgets.window = this;
    widgets.ScrollBox = ScrollBox;
    widgets.Panel5 = Panel5;
    widgets.Panel2 = Panel2;
    widgets.RxDBGrid1 = RxDBGrid1;
    widgets.EditPOR_CIS = EditPOR_CIS;
    widgets.editdruh = editdruh;
    widgets.EditCISLO = EditCISLO;
    widgets.DBDateEdit2 = DBDateEdit2;
    widgets.editico = editico;
    widgets.EditNAZEV = EditNAZEV;
    widgets.EditCIS_FAK = EditCIS_FAK;
    widgets.editd_text = editd_text;
    widgets.EditCASTKA = EditCASTKA;
    widgets.DBDateEdit3 = DBDateEdit3;
    widgets.DBDateEdit1 = DBDateEdit1;
    widgets.suiDBEdit1 = suiDBEdit1;
    widgets.DBText1 = DBText1;
    m_entry = std::make_unique<entry::EntryPanel>(context, widgets);

    // Leaving a field writes its text into the row, then runs the field's check. Nothing
    // runs while no record is loaded.
    using Check = void (Tform3::*)();
    auto onExit = [this](auto* field, Check check) {
        connect(field, &std::remove_pointer_t<decltype(field)>::exited, this, [this, field, check] {
            app::guard(this, [&] {
                if (m_entry->leaveField(field) && check)
                    (this->*check)();
            });
        });
    };
    onExit(editdruh, &Tform3::EditDRUHExit);
    onExit(DBDateEdit2, nullptr);
    onExit(editico, &Tform3::editicoExit);
    onExit(EditNAZEV, nullptr);
    onExit(EditCIS_FAK, &Tform3::EditCIS_FAKExit);
    onExit(editd_text, &Tform3::EditD_TEXTExit);
    onExit(EditCASTKA, nullptr);
    onExit(DBDateEdit3, &Tform3::DBDateEdit1Exit);
    onExit(DBDateEdit1, &Tform3::DBDateEdit1Exit);
    onExit(suiDBEdit1, nullptr);

    auto onClick = [this](QPushButton* button, Check handler) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { app::guard(this, [&] { (this->*handler)(); }); });
    };
    onClick(ColorButton2, &Tform3::ColorButton2Click);
    onClick(ColorButton13, &Tform3::ColorButton13Click);
    onClick(ColorButton1, &Tform3::ColorButton1Click);
    onClick(ColorButton3, &Tform3::ColorButton3Click);
    onClick(ColorButton4, &Tform3::ColorButton4Click);
    onClick(ColorButton6, &Tform3::ColorButton6Click);
    onClick(ColorButton8, &Tform3::ColorButton8Click);
    onClick(suiButton1, &Tform3::suiButton1Click);

    // A document read for the record is stored once the record is written.
    connect(m_entry.get(), &entry::EntryPanel::saved, this,
            [this](long long fromId, long long) { storePendingDocument(fromId); });
    // Changes dropped when the user turned to the list: the fields show the row as loaded.
    connect(this, &Tform3::entryReloaded, m_entry.get(), [this] { showEntry(); });
}

void Tform3::showEntry()
{
    m_entry->show();
}
void Tform3::loadEntry(long long id)
{
    m_entry->load(id);
}
void Tform3::ColorButton13Click()
{
    dropPendingDocument();
    m_entry->newRecordMode();
}
void Tform3::ColorButton2Click()
{
    dropPendingDocument();
    m_entry->newRecord();
}
void Tform3::EditDRUHExit()
{
    m_entry->kindLeft();
}
void Tform3::editicoExit()
{
    m_entry->icoLeft();
    checkIcoDigit();
}
void Tform3::EditCIS_FAKExit()
{
    m_entry->invoiceNumberLeft();
}
void Tform3::EditD_TEXTExit()
{
    m_entry->textLeft();
}
void Tform3::DBDateEdit1Exit()
{
    m_entry->datesLeft();
}
void Tform3::suiButton1Click()
{
    m_entry->pickText();
}
void Tform3::ColorButton3Click()
{
    m_entry->save();
}
void Tform3::ColorButton1Click()
{
    m_entry->edit();
}
void Tform3::ColorButton4Click()
{
    dropPendingDocument();
    m_entry->clear();
}
void Tform3::ColorButton6Click()
{
    m_entry->copy();
}
void Tform3::ColorButton8Click()
{
    m_entry->markDeleted();
}

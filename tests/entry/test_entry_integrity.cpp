// What the user typed stays as typed: the entry panel of the real window driven with real
// key presses and clicks, dialogs shown for real where the focus matters, other
// workstations and a dropped connection played from the test's own connections, and every
// result read back from the table.
#include "app/messagedialog.h"
#include "base/progdir.h"
#include "db/sqltext.h"
#include "entry/allocation.h"
#include "entry/claims.h"
#include "entry/dbwidgets.h"
#include "entry/entrypanel.h"
#include "entry/records.h"
#include "entry_fixture.h"
#include "list/invoicelist.h"
#include "modaldialog.h"
#include "testenv.h"
#include "window/tform3.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using Answer = app::MessageDialog::Answer;

namespace {

struct IntegrityTest : EntryDbTest
{
    void SetUp() override
    {
        EntryDbTest::SetUp();
        app::MessageDialog::setAutoAnswer(true, Answer::First);
        app::MessageDialog::takeShown();
    }
    void TearDown() override
    {
        form.reset();
        app::MessageDialog::setAutoAnswer(false);
        app::MessageDialog::takeShown();
    }
    void start()
    {
        static int n = 0;
        const QString dir = testenv::tmpDir() + QStringLiteral("/integrity%1").arg(++n);
        QDir().mkpath(dir);
        db->writeSettingsFile(dir, QStringLiteral("[Nastaveni]\nPrvni_FP=150001\nPrvni_FV=250001\n"));
        base::setProgramDirForTests(dir);
        form = std::make_unique<Tform3>();
        form->show();
        form->findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QApplication::processEvents();
    }
    template <typename T = entry::DbEdit>
    T* child(const char* name)
    {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QStringList shown()
    {
        QStringList texts;
        for (const auto& s : app::MessageDialog::takeShown())
            texts << s.text;
        return texts;
    }
    static QWidget* focus() { return QApplication::focusWidget(); }
    // Key presses into the widget that has the focus, Czech and other letters too.
    static void typeHere(const QString& text)
    {
        for (const char32_t ch : text.toUcs4()) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUcs4(&ch, 1));
            QApplication::sendEvent(focus(), &press);
        }
        QApplication::processEvents();
    }
    static void tab()
    {
        QTest::keyClick(focus(), Qt::Key_Tab);
        QApplication::processEvents();
    }
    // Enters a field by Tab order from the kind box on, as the user does.
    void tabTo(QWidget* field)
    {
        for (int i = 0; i < 20 && focus() != field; ++i)
            tab();
        ASSERT_EQ(focus(), field);
    }
    void click(const char* button)
    {
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
        QApplication::processEvents();
    }
    // Fills the new record in the panel up to the text field: kind FP, IČO, name, invoice number.
    void fillHead(const QString& ico)
    {
        auto* kind = child<entry::DbComboBox>("editdruh");
        kind->setFocus(Qt::TabFocusReason);
        while (kind->currentText() != "FP")
            QTest::keyClick(kind, Qt::Key_Down);
        tabTo(child("editico"));
        typeHere(ico);
        tab();
        typeHere("Alfa");
        tab();
        typeHere("F-7");
        tab();
        ASSERT_EQ(focus(), child("editd_text"));
    }
    // Oprava on the listed row with this id.
    void oprava(long long id)
    {
        // From the list, as the user goes there: the side panel's buttons work in list mode.
        child<QWidget>("RxDBGrid1")->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(form->invoiceList().locate(id));
        click("ColorButton1");
    }
    long long savedRecord(const QString& ico, double castka, long long cislo = 150002)
    {
        return insertRow("por_cis, druh, cislo, datum, ico, nazev, cis_fak, d_text, castka",
                         QStringLiteral("%1, 'FP', %2, '2024-01-05', %3, 'Alfa', 'F-1', 'nájem', %4")
                             .arg(2400000 + ++m_rows)
                             .arg(cislo)
                             .arg(db::quote(ico))
                             .arg(castka));
    }
    std::unique_ptr<Tform3> form;
    int m_rows = 0;
};

// A field given the focus back after a dialog of the panel takes typing as one entered by
// Tab does: the content is replaced, not extended.
TEST_F(IntegrityTest, FieldAfterADialogIsReplacedByTyping)
{
    start();
    fillHead("116");
    typeHere("neznámý text");
    // Tab leaves the text for the amount; the question about the unknown text is shown for
    // real and answered with Enter ("povolit").
    ASSERT_TRUE(testenv::answerMessageByKey([] { tab(); }, Qt::Key_Return));
    ASSERT_EQ(focus(), child("EditCASTKA"));
    typeHere("1210");
    click("ColorButton3");
    EXPECT_EQ(db->scalar("select castka from ledrana where ico = '116'").toDouble(), 1210);

    // The refusal of an amount of 0 gives the amount field the focus.
    fillHead("221");
    typeHere("nájem");
    tab();
    ASSERT_TRUE(testenv::answerMessageByKey([this] { click("ColorButton3"); }, Qt::Key_Return));
    ASSERT_EQ(focus(), child("EditCASTKA"));
    typeHere("77");
    click("ColorButton3");
    EXPECT_EQ(db->scalar("select castka from ledrana where ico = '221'").toDouble(), 77);
    EXPECT_EQ(db->scalar("select count(*) from ledrana where castka = 0 and nazev is not null").toInt(), 0);
}

TEST_F(IntegrityTest, DateChosenInTheCalendarIsReplacedByTyping)
{
    start();
    auto* due = child<entry::DbDateEdit>("DBDateEdit1");
    due->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(due, Qt::Key_End);
    ASSERT_TRUE(testenv::runModal([due] { due->popupCalendar(); },
                                  [](QWidget* dialog) {
                                      auto* calendar = dialog->findChild<QCalendarWidget*>("calendar");
                                      calendar->setSelectedDate(QDate(2024, 3, 9));
                                      // Enter on the calendar's day grid chooses the date.
                                      QTest::keyClick(calendar->findChild<QAbstractItemView*>(), Qt::Key_Return);
                                  }));
    ASSERT_EQ(focus(), due);
    EXPECT_EQ(due->text(), "09.03.2024");
    typeHere("01022025");
    EXPECT_EQ(due->text(), "01.02.2025");
}

// A record loaded through Oprava keeps its numbers when its kind stays, even though an older
// row has the same kind and number; a changed kind gives the next number of the new kind.
TEST_F(IntegrityTest, OpravaKeepsNumbersUnlessTheKindChanges)
{
    savedRecord("100", 500, 150002);
    const long long id = savedRecord("116", 1200, 150002); // an old duplicate
    start();
    for (const bool changeKind : {false, true}) {
        SCOPED_TRACE(changeKind);
        oprava(id);
        auto* kind = child<entry::DbComboBox>("editdruh");
        kind->setFocus(Qt::TabFocusReason);
        if (changeKind)
            while (kind->currentText() != "FV")
                QTest::keyClick(kind, Qt::Key_Up); // FV is the first item
        tabTo(child("EditCASTKA"));
        typeHere(changeKind ? "1400" : "1300");
        click("ColorButton3");
        EXPECT_EQ(shown(), QStringList());
        EXPECT_EQ(cell(id, "castka").toDouble(), changeKind ? 1400 : 1300);
        EXPECT_EQ(cell(id, "por_cis").toLongLong(), 2400002);
        EXPECT_EQ(cell(id, "druh").toString(), changeKind ? "FV" : "FP");
        EXPECT_EQ(cell(id, "cislo").toLongLong(), changeKind ? 250002 : 150002);
        EXPECT_EQ(cell(id, "cis_fak").toString(), changeKind ? "250002" : "F-1");
    }
}

// Two workstations edit one record: the later save shows the other values and lets the user
// choose; nothing is lost silently.
TEST_F(IntegrityTest, RowWrittenMeanwhileIsAskedAbout)
{
    struct Case
    {
        const char* button;
        const char* nazev; // in the table afterwards
        double castka;     // in the table afterwards (overwriting writes the panel's whole record)
        const char* field; // the name field in the panel afterwards
        bool stillEditing; // the panel keeps the typed values for another save
    };
    const Case cases[] = {
        {"přepsat", "Moje", 1200, "", false},
        {"zpět", "Jejich", 900, "Moje", true},
        {"převzít", "Jejich", 900, "Jejich", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        db->clear();
        db->exec("delete from ledrana_zamky");
        const long long id = savedRecord("116", 1200);
        start();
        oprava(id);
        tabTo(child("EditNAZEV"));
        typeHere("Moje");
        tab();
        // Meanwhile another workstation saves the row.
        db->exec(QStringLiteral("update ledrana set nazev = 'Jejich', castka = 900 where id = %1").arg(id));
        QString question;
        app::MessageDialog::showNextForReal();
        ASSERT_TRUE(testenv::runModal([this] { click("ColorButton3"); },
                                      [&](QWidget* dialog) {
                                          question = dialog->findChild<QLabel*>("messageText")->text();
                                          for (QPushButton* b : dialog->findChildren<QPushButton*>())
                                              if (b->text() == QString::fromUtf8(c.button))
                                                  QTest::mouseClick(b, Qt::LeftButton);
                                      }));
        EXPECT_TRUE(question.contains("Jejich")) << question.toStdString();
        EXPECT_TRUE(question.contains("Moje")) << question.toStdString();
        EXPECT_EQ(cell(id, "nazev").toString(), QString::fromUtf8(c.nazev));
        EXPECT_EQ(cell(id, "castka").toDouble(), c.castka);
        auto* name = child("EditNAZEV");
        if (*c.field) {
            EXPECT_EQ(name->text(), QString::fromUtf8(c.field));
        }
        EXPECT_EQ(name->dataset()->asInt("id") == id && name->dataset()->state() == db::Dataset::State::Edit,
                  c.stillEditing);
        if (c.stillEditing) {
            // "zpět" wrote nothing; a second Zapsat asks again, and overwriting writes the panel's values.
            app::MessageDialog::takeShown();
            click("ColorButton3");
            EXPECT_EQ(cell(id, "nazev").toString(), "Moje");
        }
        form.reset();
    }
}

TEST_F(IntegrityTest, OpravaOnARowHeldElsewhereSaysSo)
{
    const long long id = savedRecord("116", 1200);
    db::Connection other;
    other.setSettings(db->settings());
    other.open();
    ASSERT_TRUE(entry::holdListedRow(other, QStringLiteral("stanice2/1/00ff"), id));
    start();
    shown();
    oprava(id);
    EXPECT_EQ(shown(), QStringList{entry::heldElsewhereText(QStringLiteral("stanice2/1/00ff"))});
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(form->entryPanel().state(), entry::EntryPanel::State::EditFromList);
}

// The connection is killed on the server while a record is typed: Zapsat either writes it
// on a new session or tells the user and keeps the typed values; a second Zapsat writes it.
TEST_F(IntegrityTest, SaveAfterAKilledConnectionKeepsTheTypedRecord)
{
    start();
    fillHead("337");
    tabTo(child("EditCASTKA"));
    typeHere("450");
    tab();
    const QVariant own = conn.scalar("select connection_id()");
    const QVariant admin = db->scalar("select connection_id()");
    const QStringList victims =
        db->scalar(QStringLiteral("select group_concat(id) from information_schema.processlist where db = %1 and id "
                                  "not in (%2, %3)")
                       .arg(db::quote(db->name()))
                       .arg(own.toLongLong())
                       .arg(admin.toLongLong()))
            .toString()
            .split(',', Qt::SkipEmptyParts);
    ASSERT_FALSE(victims.isEmpty());
    for (const QString& v : victims)
        db->exec(QStringLiteral("kill ") + v);
    shown();
    click("ColorButton3");
    const QStringList first = shown();
    if (count("ico = '337'") == 0) {
        ASSERT_EQ(first.size(), 1);
        EXPECT_TRUE(first[0].startsWith("POZOR - spojení s SQL serverem bylo přerušeno")) << first[0].toStdString();
        EXPECT_EQ(child("EditCASTKA")->text(), "450");
        EXPECT_EQ(child("editico")->text(), "337");
        click("ColorButton3");
        EXPECT_EQ(shown(), QStringList());
    }
    EXPECT_EQ(count("ico = '337' and castka = 450 and nazev = 'Alfa'"), 1);
    // The panel went on to the next record: the connection works again.
    EXPECT_EQ(child("EditCASTKA")->text(), "0");
}

// A workstation that holds the numbering (a dead one inside its transaction) costs the
// others a few seconds and a message, not minutes; afterwards the action works.
TEST_F(IntegrityTest, HeldNumberingIsReportedAndCanBeRetried)
{
    const long long id = savedRecord("116", 1200);
    start();
    oprava(id);
    db::Connection dead;
    dead.setSettings(db->settings());
    dead.open();
    dead.execute("start transaction");
    dead.execute(
        "insert into ledrana_zamky (klic, zapis) values ('poradi', 1) on duplicate key update zapis = zapis + 1");
    shown();
    click("ColorButton6"); // Kopie načtené numbers the copy
    EXPECT_EQ(shown(), QStringList{"POZOR - číselnou řadu právě drží jiná pracovní stanice. Zkuste to prosím za chvíli "
                                   "znovu."});
    EXPECT_EQ(count(), 1);
    dead.execute("rollback");
    click("ColorButton6");
    EXPECT_EQ(shown(), QStringList());
    EXPECT_EQ(count(), 2);
}

// A character the table cannot hold is named when the field is left; the field keeps the
// text with the character selected, and leaving it again unchanged goes on.
TEST_F(IntegrityTest, CharacterOutsideTheCodePageIsWarnedAbout)
{
    start();
    fillHead("442");
    auto* name = child("EditNAZEV");
    name->setFocus(Qt::TabFocusReason);
    typeHere(QStringLiteral("Alfa ✓ s.r.o."));
    tab();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Pozor - znak ✓ nelze uložit, bude nahrazen otazníkem")});
    EXPECT_EQ(focus(), name);
    EXPECT_EQ(name->text(), QStringLiteral("Alfa ✓ s.r.o."));
    EXPECT_EQ(name->selectedText(), QStringLiteral("✓"));
    typeHere("+");
    tab();
    EXPECT_EQ(shown(), QStringList());
    EXPECT_EQ(focus(), child("EditCIS_FAK"));
    // Czech letters fit; a character beyond the basic plane is named whole.
    name->setFocus(Qt::TabFocusReason);
    typeHere(QStringLiteral("Žluťoučký 😀"));
    tab();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Pozor - znak 😀 nelze uložit, bude nahrazen otazníkem")});
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    typeHere("Žluťoučký kůň");
    tab();
    EXPECT_EQ(shown(), QStringList());
    tabTo(child("EditCASTKA"));
    typeHere("10");
    click("ColorButton3");
    EXPECT_EQ(db->scalar("select nazev from ledrana where ico = '442'").toString(), "Žluťoučký kůň");
}

} // namespace

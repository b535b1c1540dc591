#include "entry/records.h"

#include "app/guard.h"

#include "base/formats.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/sqltext.h"
#include "entry/allocation.h"
#include "entry/checks.h"
#include "entry/claims.h"

#include <QHash>

namespace entry {
namespace {

// A dataset edit that is written at once, or dropped when the write fails.
template <typename Fn>
void editAndPost(db::Dataset& dataset, Fn&& set)
{
    dataset.edit();
    try {
        set();
        dataset.post();
    } catch (...) {
        dataset.cancel();
        throw;
    }
}

bool isLedranaColumn(const db::FieldInfo& f)
{
    return !f.column.isEmpty() && f.table.compare(QLatin1String("ledrana"), Qt::CaseInsensitive) == 0;
}

constexpr unsigned kNoSuchTable = 1146;

// The columns the record operations look at, by their place in the entry query.
struct Fields
{
    explicit Fields(const db::Dataset& entry)
        : id(entry.requireField(QStringLiteral("id"))), porCis(entry.requireField(QStringLiteral("por_cis"))),
          druh(entry.requireField(QStringLiteral("druh"))), cislo(entry.requireField(QStringLiteral("cislo"))),
          cisFak(entry.requireField(QStringLiteral("cis_fak"))), castka(entry.requireField(QStringLiteral("castka"))),
          nazev(entry.requireField(QStringLiteral("nazev")))
    {}
    int id, porCis, druh, cislo, cisFak, castka, nazev;
};

// Equal values, NULL equal only to NULL.
bool same(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

// The row as the table holds it now, locked until the transaction ends, in the entry query's
// field order and read the same way; empty when the row is gone.
QVariantList tableRow(db::Connection& connection, const db::Dataset& entry, long long id)
{
    db::Dataset q(connection);
    q.setSql(QStringLiteral("select * from ledrana where id = ") + QString::number(id) + QStringLiteral(" for update"));
    q.open();
    QVariantList row;
    if (q.isEmpty())
        return row;
    for (int c = 0; c < entry.fieldCount(); ++c) {
        const int g = q.fieldIndex(entry.field(c).column.isEmpty() ? entry.field(c).name : entry.field(c).column);
        row << (g >= 0 ? q.value(g) : QVariant());
    }
    return row;
}

// Re-keys the documents of (ico, porCis) to the negated register number, unless a row of the
// invoice table still has that key. Returns how many were set aside.
int setDocumentsAside(db::Connection& connection, const QString& ico, long long porCis)
{
    if (porCis <= 0)
        return 0;
    const QString key =
        QStringLiteral("ico = ") + db::quote(ico) + QStringLiteral(" and por_cis = ") + QString::number(porCis);
    if (!connection.scalar(QStringLiteral("select id from ledrana where ") + key + QStringLiteral(" limit 0,1"))
             .isNull())
        return 0;
    return int(connection.executeParams(QStringLiteral("update dokladya set por_cis = ") + QString::number(-porCis) +
                                            QStringLiteral(" where ") + key,
                                        {}));
}

// The panel's label of a column, for telling the user which values differ.
QString columnLabel(const QString& column)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("por_cis"), QStringLiteral("Poř.číslo")},
        {QStringLiteral("druh"), QStringLiteral("Druh")},
        {QStringLiteral("cislo"), QStringLiteral("Císlo")},
        {QStringLiteral("datum"), QStringLiteral("Datum")},
        {QStringLiteral("ico"), QStringLiteral("IČO")},
        {QStringLiteral("nazev"), QStringLiteral("Název")},
        {QStringLiteral("cis_fak"), QStringLiteral("Číslo faktury")},
        {QStringLiteral("d_text"), QStringLiteral("Doplňující text")},
        {QStringLiteral("castka"), QStringLiteral("Částka Kč")},
        {QStringLiteral("odeslani"), QStringLiteral("Vystaveno")},
        {QStringLiteral("splatnost"), QStringLiteral("Splatnost")},
        {QStringLiteral("dnu"), QStringLiteral("Dnů spl.")},
        {QStringLiteral("zaplaceno"), QStringLiteral("Zaplaceno Kč")},
    };
    return labels.value(column.toLower(), column);
}

QString shownValue(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("(prázdné)");
    if (value.typeId() == QMetaType::QDate)
        return base::formatShortDate(value.toDate());
    return value.toString();
}

} // namespace

SaveRefusal checkSave(const QString& amountText, const db::Dataset& entry)
{
    const bool open = entry.isOpen() && entry.recNo() >= 0;
    if (amountText.trimmed().isEmpty() || !open || entry.asFloat(QStringLiteral("castka")) == 0)
        return SaveRefusal::ZeroAmount;
    for (const char* column : {"ico", "druh", "cis_fak"})
        if (entry.asString(QLatin1String(column)).trimmed().isEmpty())
            return SaveRefusal::Incomplete;
    if (entry.state() != db::Dataset::State::Edit)
        return SaveRefusal::NoChange;
    return SaveRefusal::None;
}

QString refusalText(SaveRefusal refusal)
{
    switch (refusal) {
    case SaveRefusal::ZeroAmount:
        return QStringLiteral("POZOR - nulová částka fa!");
    case SaveRefusal::Incomplete:
        return QStringLiteral("Není vyplněno: druh, IČO, číslo faktury, částka?");
    case SaveRefusal::NoChange:
        return QStringLiteral("Žádna zjištěná změna v záznamu");
    case SaveRefusal::None:
        break;
    }
    return {};
}

QVariantList rowValues(const db::Dataset& dataset)
{
    QVariantList values;
    for (int f = 0; f < dataset.fieldCount(); ++f)
        values << dataset.value(f);
    return values;
}

EntrySession startSession(const db::Dataset& entry, bool allocated)
{
    EntrySession session;
    session.loaded = rowValues(entry);
    session.allocated = allocated;
    return session;
}

bool applyKind(db::Connection& connection, db::Dataset& entry, EntrySession& session, const QString& firstFP,
               const QString& firstFV)
{
    const Fields f(entry);
    const QString kind = entry.value(f.druh).toString().trimmed();
    const QVariantList& loaded = session.loaded;
    if (!session.allocated && loaded.size() == entry.fieldCount() && loaded[f.druh].toString().trimmed() == kind) {
        // The record keeps the kind it was loaded with, so it keeps its numbers too.
        bool wrote = false;
        for (const int c : {f.cislo, f.cisFak}) {
            if (!same(entry.value(c), loaded[c])) {
                entry.setValue(entry.field(c).name, loaded[c]);
                wrote = true;
            }
        }
        session.cisloGiven = QVariant();
        session.kindGiven.clear();
        return wrote;
    }
    const long long number = numberInKind(connection, kind, firstFP, firstFV);
    entry.setValue(entry.field(f.cislo).name, number);
    // An issued invoice's number is the program's own.
    if (kind == QLatin1String("FV"))
        entry.setValue(entry.field(f.cisFak).name, QString::number(number));
    session.cisloGiven = number;
    session.kindGiven = kind;
    return true;
}

SaveOutcome saveRecord(db::Connection& connection, const QString& holder, const db::Dataset& entry,
                       const EntrySession& session, const QString& firstFP, const QString& firstFV, const QDate& today)
{
    const QVariantList current = rowValues(entry);
    const Fields f(entry);
    const QVariantList& loaded = session.loaded;
    const bool haveLoaded = loaded.size() == current.size();
    const long long id = current[f.id].toLongLong();

    SaveOutcome out;
    runShared(connection, [&] {
        out = SaveOutcome();
        QVariantList values = current;
        const QString kind = values[f.druh].toString().trimmed();
        const QVariantList now = tableRow(connection, entry, id);

        // Is the row still the one this panel was given? An allocated row that another
        // workstation took over is left to it; a row that is gone is not brought back.
        bool moved = now.isEmpty();
        if (!moved && session.allocated && haveLoaded)
            moved = now[f.castka].toDouble() != 0 || !now[f.nazev].isNull() ||
                    now[f.porCis].toLongLong() != loaded[f.porCis].toLongLong() || heldByOther(connection, holder, id);
        if (!moved && haveLoaded) {
            // Another workstation wrote the row since it was loaded: the user decides.
            for (int c = 0; c < entry.fieldCount(); ++c) {
                if (isLedranaColumn(entry.field(c)) && !same(loaded[c], now[c])) {
                    out.conflict = true;
                    out.theirs = now;
                    out.id = id;
                    return;
                }
            }
        }
        const long long exclude = moved ? 0 : id;

        // Register number: only one handed out with the row in this entry is given anew.
        out.oldPorCis = values[f.porCis].toLongLong();
        bool newPorCis = moved || out.oldPorCis == 0;
        if (!newPorCis && session.allocated && haveLoaded && loaded[f.porCis].toLongLong() == out.oldPorCis)
            newPorCis = !connection
                             .scalar(QStringLiteral("select id from ledrana where por_cis = ") +
                                     QString::number(out.oldPorCis) + QStringLiteral(" and id <> ") +
                                     QString::number(exclude) + QStringLiteral(" limit 0,1"))
                             .isNull();
        if (newPorCis) {
            values[f.porCis] = nextRegisterNumber(connection, today);
            out.porCisAssigned = true;
        }

        // Number within the kind: given anew only when the kind check handed it out in this
        // entry and another record has got it meanwhile, or when a new record has none.
        out.oldCislo = values[f.cislo].toLongLong();
        bool renumber = !kind.isEmpty() && values[f.cislo].isNull() && (session.allocated || moved);
        const bool handedOut = !session.cisloGiven.isNull() && !values[f.cislo].isNull() &&
                               values[f.cislo].toLongLong() == session.cisloGiven.toLongLong() &&
                               kind == session.kindGiven;
        if (handedOut) {
            const QVariant other = connection.scalar(QStringLiteral("select id from ledrana where druh = ") +
                                                     db::quote(kind) + QStringLiteral(" and cislo = ") +
                                                     QString::number(out.oldCislo) + QStringLiteral(" and id <> ") +
                                                     QString::number(exclude) + QStringLiteral(" limit 0,1"));
            out.renumbered = !other.isNull();
            renumber = renumber || out.renumbered;
        }
        if (renumber) {
            const QVariant highest =
                connection.scalar(QStringLiteral("select max(cislo) from ledrana where druh = ") + db::quote(kind) +
                                  QStringLiteral(" and id <> ") + QString::number(exclude));
            const long long next = highest.isNull() ? wholeNumber(kind == QLatin1String("FP") ? firstFP : firstFV) + 1
                                                    : highest.toLongLong() + 1;
            const QString fak = values[f.cisFak].toString().trimmed();
            if (kind == QLatin1String("FV") &&
                (fak.isEmpty() || (out.renumbered && fak == QString::number(out.oldCislo))))
                values[f.cisFak] = QString::number(next);
            values[f.cislo] = next;
        }
        out.cislo = values[f.cislo].toLongLong();
        out.porCis = values[f.porCis].toLongLong();

        QStringList columns;
        QVariantList params;
        for (int c = 0; c < entry.fieldCount(); ++c) {
            if (c == f.id || !isLedranaColumn(entry.field(c)))
                continue;
            if (moved || !haveLoaded || !same(loaded[c], values[c])) {
                columns << db::identifier(entry.field(c).column);
                params << values[c];
            }
        }
        if (moved) {
            QStringList marks;
            for (qsizetype i = 0; i < columns.size(); ++i)
                marks << QStringLiteral("?");
            connection.executeParams(QStringLiteral("insert into ledrana (") + columns.join(QStringLiteral(", ")) +
                                         QStringLiteral(") values (") + marks.join(QStringLiteral(", ")) +
                                         QLatin1Char(')'),
                                     params);
            out.id = static_cast<long long>(connection.lastInsertId());
            out.movedToNewRow = true;
        } else {
            if (!columns.isEmpty()) {
                for (QString& c : columns)
                    c += QStringLiteral(" = ?");
                params << id;
                connection.executeParams(QStringLiteral("update ledrana set ") + columns.join(QStringLiteral(", ")) +
                                             QStringLiteral(" where id = ?"),
                                         params);
            }
            out.id = id;
        }
        connection.executeParams(QStringLiteral("delete from ledrana_zamky where drzitel = ?"), {holder});
    });
    return out;
}

SaveOutcome overwriteRecord(db::Connection& connection, const QString& holder, const db::Dataset& entry,
                            EntrySession& session, const SaveOutcome& conflict, const QString& firstFP,
                            const QString& firstFV, const QDate& today)
{
    session.loaded = conflict.theirs;
    return saveRecord(connection, holder, entry, session, firstFP, firstFV, today);
}

void takeTheirs(db::Dataset& entry, EntrySession& session)
{
    const long long id = entry.asInt(QStringLiteral("id"));
    entry.close();
    entry.setSql(QStringLiteral("select * from ledrana where id = ") + QString::number(id));
    entry.open();
    session.loaded = rowValues(entry);
    session.cisloGiven = QVariant();
    session.kindGiven.clear();
}

QString conflictText(const db::Dataset& entry, const SaveOutcome& conflict, const QVariantList& loaded)
{
    if (conflict.theirs.isEmpty())
        return QStringLiteral("POZOR - záznam mezitím jiná stanice odstranila.");
    const QVariantList mine = rowValues(entry);
    QString text = QStringLiteral("POZOR - záznam mezitím zapsala jiná stanice. Její hodnoty:");
    for (int c = 0; c < entry.fieldCount() && c < conflict.theirs.size(); ++c) {
        if (!isLedranaColumn(entry.field(c)) || (c < loaded.size() && same(loaded[c], conflict.theirs[c])))
            continue;
        text += QLatin1Char('\n') + columnLabel(entry.field(c).column) + QStringLiteral(": ") +
                shownValue(conflict.theirs[c]) + QStringLiteral(" (u vás: ") + shownValue(mine[c]) + QLatin1Char(')');
    }
    return text;
}

QStringList saveMessages(const SaveOutcome& out, const QString& kind)
{
    QStringList messages;
    if (out.movedToNewRow)
        messages << QStringLiteral("POZOR - řádek záznamu mezitím převzala jiná stanice, záznam je zapsán jako nový "
                                   "s ev. číslem ") +
                        QString::number(out.porCis) + QStringLiteral(" místo ") + QString::number(out.oldPorCis);
    else if (out.porCisAssigned && out.oldPorCis != 0)
        messages << QStringLiteral("POZOR - ev. číslo ") + QString::number(out.oldPorCis) +
                        QStringLiteral(" mezitím dostal jiný záznam, záznam je zapsán s ev. číslem ") +
                        QString::number(out.porCis);
    if (out.renumbered)
        messages << QStringLiteral("POZOR - číslo ") + QString::number(out.oldCislo) + QStringLiteral(" druhu ") +
                        kind + QStringLiteral(" mezitím dostal jiný záznam, záznam je zapsán s číslem ") +
                        QString::number(out.cislo);
    return messages;
}

QString rowHeldElsewhere(db::Connection& connection, const QString& holder, long long id)
{
    try {
        return connection
            .scalar(QStringLiteral("select drzitel from ledrana_zamky where klic = ") +
                    db::quote(QStringLiteral("radek ") + QString::number(id)) + QStringLiteral(" and drzitel <> ") +
                    db::quote(holder) + QStringLiteral(" and plati_do > now()"))
            .toString();
    } catch (const db::Error& e) {
        if (e.code() == kNoSuchTable)
            return {};
        throw;
    }
}

QString heldElsewhereText(const QString& otherHolder)
{
    // A holder name starts with the workstation's host name.
    return QStringLiteral("POZOR - záznam právě opravuje jiná stanice (") +
           otherHolder.section(QLatin1Char('/'), 0, 0) +
           QStringLiteral("). Zapíše-li ho dříve, při zápisu uvidíte její hodnoty a vyberete, které platí.");
}

int clearRecord(db::Connection& connection, long long id)
{
    int setAside = 0;
    connection.transaction([&] {
        const QVariantList key = firstRow(connection, QStringLiteral("select ico, por_cis from ledrana where id = ") +
                                                          QString::number(id) + QStringLiteral(" for update"));
        connection.execute(QStringLiteral("update ledrana set por_cis = 0, datum = NULL, ico = \"\", druh = \"\", "
                                          "nazev = NULL, cis_fak = NULL, d_text = NULL, castka = 0, splatnost = NULL, "
                                          "cis_dodav = NULL, icos = NULL, sesnimana = \"N\" where id = ") +
                           QString::number(id));
        setAside = key.isEmpty() ? 0 : setDocumentsAside(connection, key[0].toString(), key[1].toLongLong());
    });
    return setAside;
}

int clearCurrentRow(db::Dataset& dataset)
{
    db::Connection& connection = dataset.connection();
    const QString ico = dataset.asString(QStringLiteral("ico"));
    const long long porCis = dataset.asInt(QStringLiteral("por_cis"));
    int setAside = 0;
    connection.transaction([&] {
        editAndPost(dataset, [&] {
            dataset.setValue(QStringLiteral("por_cis"), 0);
            dataset.setValue(QStringLiteral("datum"), QVariant());
            dataset.setValue(QStringLiteral("ico"), QStringLiteral(""));
            dataset.setValue(QStringLiteral("druh"), QStringLiteral(""));
            for (const char* column : {"nazev", "cis_fak", "d_text", "splatnost", "cis_dodav", "icos"})
                dataset.setValue(QLatin1String(column), QVariant());
            dataset.setValue(QStringLiteral("castka"), 0.0);
            dataset.setValue(QStringLiteral("sesnimana"), QStringLiteral("N"));
        });
        setAside = setDocumentsAside(connection, ico, porCis);
    });
    return setAside;
}

QString setAsideText(int count, const QString& ico, long long porCis)
{
    return QStringLiteral("Pozor - doklady zrušeného záznamu (") + QString::number(count) +
           QStringLiteral(") zůstávají uloženy stranou pod IČO ") + ico + QStringLiteral(" a ev. číslem ") +
           QString::number(-porCis) + QStringLiteral(", u žádné faktury se nezobrazí.");
}

long long copyRecord(db::Connection& connection, long long sourceId, const QDate& today)
{
    long long newId = 0;
    try {
        runShared(connection, [&] {
            connection.execute(QStringLiteral("drop temporary table if exists _kopie"));
            connection.execute(
                QStringLiteral("create temporary table _kopie select * from ledrana where id = %1").arg(sourceId));
            const long long number = nextRegisterNumber(connection, today);
            // id 0: the server gives the copy an id of its own.
            connection.execute(QStringLiteral("update _kopie set id = 0, por_cis = %1, datum = %2, castka = 0, "
                                              "odeslani = NULL, splatnost = NULL")
                                   .arg(QString::number(number), db::quoteDate(today)));
            if (connection.executeParams(QStringLiteral("insert into ledrana select * from _kopie"), {}) == 0)
                throw db::Error(QStringLiteral("Nelze, prázdný záznam!"));
            newId = static_cast<long long>(connection.lastInsertId());
            connection.execute(QStringLiteral("drop temporary table if exists _kopie"));
        });
    } catch (...) {
        try {
            connection.execute(QStringLiteral("drop temporary table if exists _kopie"));
        } catch (...) {
        }
        throw;
    }
    return newId;
}

bool isDeleteMarked(const QString& name)
{
    return name.left(5) == QStringLiteral("Výmaz");
}

void markDeleted(db::Dataset& dataset, const QDate& today)
{
    const QString formerIco = dataset.asString(QStringLiteral("ico"));
    editAndPost(dataset, [&] {
        dataset.setValue(QStringLiteral("nazev"), QStringLiteral("Výmaz dne: ") + base::formatShortDate(today) +
                                                      QStringLiteral(" IČO: ") + formerIco);
        dataset.setValue(QStringLiteral("ico"), QStringLiteral(""));
        dataset.setValue(QStringLiteral("cislo"), QVariant());
        dataset.setValue(QStringLiteral("d_text"), QVariant());
        dataset.setValue(QStringLiteral("castka"), 0.0);
        for (const char* column : {"splatnost", "cis_dodav", "icos", "zaloha"})
            dataset.setValue(QLatin1String(column), QVariant());
    });
}

} // namespace entry

#include "history/history.h"

#include "db/dataset.h"
#include "db/error.h"
#include "db/sqltext.h"

#include <QRandomGenerator>
#include <QThread>

namespace history {

namespace {

// Server errors that a concurrent creation by another workstation produces.
constexpr unsigned kTriggerExists = 1359;
constexpr unsigned kTriggerMissing = 1360;

const char* const kGuardMessage = "ledrana_historie: zaznamy historie se nemeni ani nemazou";

struct Columns
{
    QStringList all;
    QStringList text; // compared byte for byte, so a change of letter case counts
};

Columns ledranaColumns(db::Connection& connection)
{
    db::Dataset q(connection);
    q.setSql(QStringLiteral("select lower(column_name) as c, lower(data_type) as t from information_schema.columns "
                            "where table_schema = database() and table_name = 'ledrana' order by ordinal_position"));
    q.open();
    Columns cols;
    static const QStringList textTypes = {
        QStringLiteral("char"),       QStringLiteral("varchar"),  QStringLiteral("tinytext"), QStringLiteral("text"),
        QStringLiteral("mediumtext"), QStringLiteral("longtext"), QStringLiteral("enum"),     QStringLiteral("set")};
    static const QStringList skipped = {QStringLiteral("tinyblob"),   QStringLiteral("blob"),
                                        QStringLiteral("mediumblob"), QStringLiteral("longblob"),
                                        QStringLiteral("binary"),     QStringLiteral("varbinary")};
    for (q.first(); !q.eof(); q.next()) {
        const QString name = q.asString(QStringLiteral("c"));
        const QString type = q.asString(QStringLiteral("t"));
        if (skipped.contains(type))
            continue; // raw bytes are not history text
        if (name == QLatin1String("zmena"))
            continue; // the server's own change stamp, not a value anyone entered
        cols.all << name;
        if (textTypes.contains(type))
            cols.text << name;
    }
    if (cols.all.isEmpty())
        throw db::Error(QStringLiteral("SQL chyba: tabulka ledrana nenalezena"));
    return cols;
}

QString historyInsert(const QString& action, const QString& column, const QString& oldValue, const QString& newValue)
{
    return QStringLiteral("INSERT INTO ledrana_historie (kdy, uzivatel, zaznam, akce, sloupec, stara, nova) "
                          "VALUES (v_kdy, v_kdo, NEW.`id`, '") +
           action + QStringLiteral("', '") + column + QStringLiteral("', ") + oldValue + QStringLiteral(", ") +
           newValue + QStringLiteral(");\n");
}

const QString kDeclarations = QStringLiteral("BEGIN\n"
                                             "DECLARE v_kdy DATETIME(6) DEFAULT NOW(6);\n"
                                             "DECLARE v_kdo VARCHAR(300) DEFAULT USER();\n");

QString existingBody(db::Connection& connection, const QString& name)
{
    const QVariant body = connection.scalar(QStringLiteral("select action_statement from information_schema.triggers "
                                                           "where trigger_schema = database() and trigger_name = ") +
                                            db::quote(name));
    return body.isNull() ? QString() : body.toString();
}

bool sameBody(const QString& a, const QString& b)
{
    return a.simplified() == b.simplified();
}

// Creates the trigger when it is missing; replaces it when its body differs. Another
// workstation doing the same at the same moment makes one of the statements fail harmlessly.
void ensureTrigger(db::Connection& connection, const QString& name, const QString& timing, const QString& table,
                   const QString& body)
{
    const QString existing = existingBody(connection, name);
    if (!existing.isEmpty() && sameBody(existing, body))
        return;
    if (!existing.isEmpty()) {
        try {
            connection.execute(QStringLiteral("DROP TRIGGER IF EXISTS ") + db::identifier(name));
        } catch (const db::Error& e) {
            if (e.code() != kTriggerMissing)
                throw;
        }
    }
    try {
        connection.execute(QStringLiteral("CREATE TRIGGER ") + db::identifier(name) + QLatin1Char(' ') + timing +
                           QStringLiteral(" ON ") + table + QStringLiteral(" FOR EACH ROW ") + body);
    } catch (const db::Error& e) {
        if (e.code() != kTriggerExists)
            throw;
    }
}

QString guardBody()
{
    return QStringLiteral("BEGIN\nSIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '") + QLatin1String(kGuardMessage) +
           QStringLiteral("';\nEND");
}

} // namespace

QString tableStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ledrana_historie (\n"
                          "    id        BIGINT NOT NULL AUTO_INCREMENT,\n"
                          "    kdy       DATETIME(6) NOT NULL,\n"
                          "    uzivatel  VARCHAR(300) NOT NULL,\n"
                          "    zaznam    INT NOT NULL,\n"
                          "    akce      CHAR(1) NOT NULL,\n"
                          "    sloupec   VARCHAR(64) NOT NULL,\n"
                          "    stara     MEDIUMTEXT NULL,\n"
                          "    nova      MEDIUMTEXT NULL,\n"
                          "    PRIMARY KEY (id),\n"
                          "    KEY ledrana_historie_zaznam (zaznam, kdy)\n"
                          ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_czech_ci");
}

QString insertTriggerBody(const QStringList& columns, const QStringList& textColumns)
{
    Q_UNUSED(textColumns);
    QString body = kDeclarations;
    for (const QString& c : columns) {
        const QString n = QStringLiteral("NEW.`") + c + QLatin1Char('`');
        body += QStringLiteral("IF ") + n + QStringLiteral(" IS NOT NULL THEN ") +
                historyInsert(QStringLiteral("I"), c, QStringLiteral("NULL"), n) + QStringLiteral("END IF;\n");
    }
    return body + QStringLiteral("END");
}

QString updateTriggerBody(const QStringList& columns, const QStringList& textColumns)
{
    QString body = kDeclarations;
    for (const QString& c : columns) {
        const QString o = QStringLiteral("OLD.`") + c + QLatin1Char('`');
        const QString n = QStringLiteral("NEW.`") + c + QLatin1Char('`');
        // Text compares by its bytes: the table's collation would take "firma" and "Firma" as one.
        const QString same = textColumns.contains(c)
                                 ? QStringLiteral("CAST(") + o + QStringLiteral(" AS BINARY) <=> CAST(") + n +
                                       QStringLiteral(" AS BINARY)")
                                 : o + QStringLiteral(" <=> ") + n;
        body += QStringLiteral("IF NOT (") + same + QStringLiteral(") THEN ") +
                historyInsert(QStringLiteral("U"), c, o, n) + QStringLiteral("END IF;\n");
    }
    return body + QStringLiteral("END");
}

static void ensureHistoryOnce(db::Connection& connection);

void ensureHistory(db::Connection& connection)
{
    // Two workstations setting up at once on a cluster: the loser's DDL ends in a conflict
    // (1213). Every step here is idempotent, so the whole is run again after a short pause.
    constexpr unsigned kConflict = 1213;
    for (int attempt = 1;; ++attempt) {
        try {
            ensureHistoryOnce(connection);
            return;
        } catch (const db::Error& e) {
            if (e.code() != kConflict || attempt >= 10)
                throw;
            QThread::msleep(20 + QRandomGenerator::global()->bounded(30u * unsigned(attempt)));
        }
    }
}

static void ensureHistoryOnce(db::Connection& connection)
{
    connection.execute(tableStatement());
    const Columns cols = ledranaColumns(connection);
    ensureTrigger(connection, QLatin1String(kInsertTrigger), QStringLiteral("AFTER INSERT"), QStringLiteral("ledrana"),
                  insertTriggerBody(cols.all, cols.text));
    ensureTrigger(connection, QLatin1String(kUpdateTrigger), QStringLiteral("AFTER UPDATE"), QStringLiteral("ledrana"),
                  updateTriggerBody(cols.all, cols.text));
    // The history is append-only: ordinary statements can neither change nor delete it.
    ensureTrigger(connection, QStringLiteral("ledrana_historie_bu"), QStringLiteral("BEFORE UPDATE"),
                  QStringLiteral("ledrana_historie"), guardBody());
    ensureTrigger(connection, QStringLiteral("ledrana_historie_bd"), QStringLiteral("BEFORE DELETE"),
                  QStringLiteral("ledrana_historie"), guardBody());
}

std::vector<Change> recordHistory(db::Connection& connection, long long recordId)
{
    db::Dataset q(connection);
    q.setSql(QStringLiteral("select id, kdy, uzivatel, zaznam, akce, sloupec, stara, nova from ledrana_historie "
                            "where zaznam = ") +
             db::number(recordId) + QStringLiteral(" order by kdy desc, id asc"));
    q.open();
    std::vector<Change> out;
    out.reserve(size_t(q.recordCount()));
    for (q.first(); !q.eof(); q.next()) {
        Change c;
        c.id = q.asInt(QStringLiteral("id"));
        c.when = q.value(QStringLiteral("kdy")).toDateTime();
        c.user = q.asString(QStringLiteral("uzivatel"));
        c.recordId = q.asInt(QStringLiteral("zaznam"));
        const QString action = q.asString(QStringLiteral("akce"));
        c.action = action.isEmpty() ? QChar() : action.at(0);
        c.column = q.asString(QStringLiteral("sloupec"));
        const QVariant o = q.value(QStringLiteral("stara"));
        const QVariant n = q.value(QStringLiteral("nova"));
        c.oldValue = o.isNull() ? QVariant() : QVariant(o.toString());
        c.newValue = n.isNull() ? QVariant() : QVariant(n.toString());
        out.push_back(std::move(c));
    }
    return out;
}

QVariant typedValue(const QVariant& stored, db::FieldKind kind)
{
    if (stored.isNull())
        return {};
    const QString text = stored.toString().trimmed();
    bool ok = false;
    switch (kind) {
    case db::FieldKind::Date: {
        const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case db::FieldKind::DateTime: {
        const QDateTime t = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case db::FieldKind::Float: {
        const double v = text.toDouble(&ok); // the server writes a period, whatever the locale
        return ok ? QVariant(v) : QVariant();
    }
    case db::FieldKind::Integer: {
        const long long v = text.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    default:
        return stored.toString();
    }
}

QString restoreStatement(db::Connection& connection, const Change& change, bool useOldValue)
{
    const Columns cols = ledranaColumns(connection);
    const QString column = change.column.toLower();
    if (!cols.all.contains(column) || column == QLatin1String("id"))
        throw db::Error(QStringLiteral("Pole ") + change.column + QStringLiteral(" nenalezeno"));
    const QVariant v = useOldValue ? change.oldValue : change.newValue;
    return QStringLiteral("update ledrana set ") + db::identifier(column) + QStringLiteral(" = ") +
           (v.isNull() ? QStringLiteral("NULL") : db::quote(v.toString())) + QStringLiteral(" where id = ") +
           db::number(change.recordId);
}

} // namespace history

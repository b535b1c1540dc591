#include "fulltext/textstore.h"

#include "db/dataset.h"
#include "db/error.h"
#include "db/sqltext.h"
#include "fulltext/fold.h"

namespace fulltext {

namespace {

constexpr unsigned kDeadlock = 1213; // also a cluster's certification conflict
constexpr unsigned kLockWaitTimeout = 1205;

const QString kNewestOfKey =
    QStringLiteral("not exists (select 1 from dokladya n where n.ico <=> d.ico and n.por_cis <=> d.por_cis "
                   "and n.typ = d.typ and n.id > d.id)");

const QString kKeptText = QStringLiteral(
    "dokladya_text t on t.ico = ifnull(d.ico, '') and t.por_cis = ifnull(d.por_cis, 0) and t.typ = d.typ");

} // namespace

void ensureTextTables(db::Connection& connection)
{
    // Without the English stop-word list the index keeps every word, Czech ones like "do" too.
    try {
        connection.execute(QStringLiteral("SET SESSION innodb_ft_enable_stopword = 0"));
    } catch (const db::Error&) {
        // older servers: the default list stays
    }
    connection.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS dokladya_text (\n"
                                      "    ico        VARCHAR(20) NOT NULL,\n"
                                      "    por_cis    INT NOT NULL,\n"
                                      "    typ        INT NOT NULL,\n"
                                      "    doklad_id  INT NOT NULL,\n"
                                      "    stav       CHAR(1) NOT NULL,\n"
                                      "    kdy        DATETIME NOT NULL,\n"
                                      "    text       MEDIUMTEXT NULL,\n"
                                      "    slova      MEDIUMTEXT NULL,\n"
                                      "    PRIMARY KEY (ico, por_cis, typ),\n"
                                      "    KEY dokladya_text_doklad (doklad_id),\n"
                                      "    KEY dokladya_text_por_cis (por_cis),\n"
                                      "    FULLTEXT KEY dokladya_text_slova (slova)\n"
                                      ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_czech_ci"));
    connection.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS dokladya_text_prace (\n"
                                      "    doklad_id  INT NOT NULL,\n"
                                      "    drzitel    VARCHAR(100) NOT NULL,\n"
                                      "    plati_do   DATETIME NOT NULL,\n"
                                      "    PRIMARY KEY (doklad_id)\n"
                                      ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_czech_ci"));
}

std::vector<PendingDocument> pendingDocuments(db::Connection& connection)
{
    db::Dataset q(connection);
    q.setSql(QStringLiteral("select d.id, d.ico, d.por_cis, d.typ from dokladya d left join ") + kKeptText +
             QStringLiteral(" where (t.doklad_id is null or t.doklad_id < d.id) and ") + kNewestOfKey +
             QStringLiteral(" order by d.id"));
    q.open();
    std::vector<PendingDocument> out;
    out.reserve(size_t(q.recordCount()));
    for (q.first(); !q.eof(); q.next())
        out.push_back({q.asInt(QStringLiteral("id")), q.asString(QStringLiteral("ico")),
                       q.asInt(QStringLiteral("por_cis")), int(q.asInt(QStringLiteral("typ")))});
    return out;
}

bool claimDocument(db::Connection& connection, long long documentId, const QString& holder, int leaseSeconds)
{
    // One statement: a new claim, or taking over one whose lease ended, or renewing our own.
    // The holder is set first, so the lease follows only a claim that is now ours.
    try {
        connection.execute(
            QStringLiteral("insert into dokladya_text_prace (doklad_id, drzitel, plati_do) values (") +
            db::number(documentId) + QStringLiteral(", ") + db::quote(holder) + QStringLiteral(", now() + interval ") +
            db::number(leaseSeconds) +
            QStringLiteral(" second) on duplicate key update "
                           "drzitel = if(plati_do < now() or drzitel = values(drzitel), values(drzitel), drzitel), "
                           "plati_do = if(drzitel = values(drzitel), values(plati_do), plati_do)"));
    } catch (const db::Error& e) {
        if (e.code() == kDeadlock || e.code() == kLockWaitTimeout)
            return false;
        throw;
    }
    const QVariant owner = connection.scalar(
        QStringLiteral("select drzitel from dokladya_text_prace where doklad_id = ") + db::number(documentId));
    return !owner.isNull() && owner.toString() == holder;
}

void releaseDocument(db::Connection& connection, long long documentId, const QString& holder)
{
    connection.execute(QStringLiteral("delete from dokladya_text_prace where doklad_id = ") + db::number(documentId) +
                       QStringLiteral(" and drzitel = ") + db::quote(holder));
}

bool needsText(db::Connection& connection, long long documentId)
{
    const QVariant n =
        connection.scalar(QStringLiteral("select count(*) from dokladya d left join ") + kKeptText +
                          QStringLiteral(" where d.id = ") + db::number(documentId) +
                          QStringLiteral(" and (t.doklad_id is null or t.doklad_id < d.id) and ") + kNewestOfKey);
    return n.toLongLong() > 0;
}

QByteArray documentContent(db::Connection& connection, long long documentId)
{
    db::Dataset q(connection);
    q.setSql(QStringLiteral("select obsah from dokladya where id = ") + db::number(documentId));
    q.open();
    if (q.isEmpty())
        return {};
    return q.asBytes(QStringLiteral("obsah"));
}

void storeText(db::Connection& connection, const PendingDocument& document, const Extraction& extraction)
{
    // 'T' text found, 'P' nothing legible, 'C' content that cannot be read: either way the
    // document is done until it is replaced.
    const QString state = !extraction.readable                  ? QStringLiteral("C")
                          : extraction.text.trimmed().isEmpty() ? QStringLiteral("P")
                                                                : QStringLiteral("T");
    connection.executeParams(
        QStringLiteral("insert into dokladya_text (ico, por_cis, typ, doklad_id, stav, kdy, text, slova) "
                       "values (?, ?, ?, ?, ?, now(), ?, ?) on duplicate key update "
                       "stav = if(values(doklad_id) >= doklad_id, values(stav), stav), "
                       "kdy = if(values(doklad_id) >= doklad_id, values(kdy), kdy), "
                       "text = if(values(doklad_id) >= doklad_id, values(text), text), "
                       "slova = if(values(doklad_id) >= doklad_id, values(slova), slova), "
                       "doklad_id = greatest(doklad_id, values(doklad_id))"),
        {document.ico, document.porCis, document.typ, document.id, state, extraction.text, fold(extraction.text)});
}

void dropOrphanText(db::Connection& connection)
{
    connection.execute(QStringLiteral("delete t from dokladya_text t left join dokladya d on d.id = t.doklad_id "
                                      "where d.id is null"));
    connection.execute(QStringLiteral("delete from dokladya_text_prace where plati_do < now() - interval 1 day"));
}

QString searchCondition(const QString& words)
{
    const QStringList folded = searchWords(words);
    if (folded.isEmpty())
        return {};
    // Folded words hold letters and digits only, so no operator of the boolean mode gets in.
    QString query;
    for (const QString& w : folded)
        query += QLatin1Char('+') + w + QStringLiteral("* ");
    query.chop(1);
    return QStringLiteral("where ledrana.por_cis in (select t.por_cis from dokladya_text t "
                          "join dokladya d on d.id = t.doklad_id "
                          "where match(t.slova) against (") +
           db::quote(query) + QStringLiteral(" in boolean mode))");
}

} // namespace fulltext

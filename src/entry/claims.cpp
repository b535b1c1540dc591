#include "entry/claims.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/sqltext.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

#include <algorithm>

namespace entry {
namespace {

constexpr unsigned kNoSuchTable = 1146;
constexpr unsigned kDeadlock = 1213;
constexpr int kSharedAttempts = 200;
constexpr unsigned kLockWaitTimeout = 1205;
// Seconds a numbering transaction waits for a row another workstation holds: a workstation
// that died inside its transaction must not freeze the others' windows.
constexpr int kSharedLockWaitSeconds = 4;

struct SessionReplaced
{
};

QString rowKey(long long id)
{
    return db::quote(QStringLiteral("radek %1").arg(id));
}

QString leaseEnd()
{
    return QStringLiteral("now() + interval %1 second").arg(kLeaseSeconds);
}

} // namespace

QString claimsTableDdl()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ledrana_zamky (\n"
                          "    klic      VARCHAR(40) NOT NULL,\n"
                          "    zapis     BIGINT NOT NULL DEFAULT 0,\n"
                          "    hodnota   BIGINT NULL,\n"
                          "    drzitel   VARCHAR(100) NULL,\n"
                          "    plati_do  DATETIME NULL,\n"
                          "    PRIMARY KEY (klic),\n"
                          "    KEY ledrana_zamky_drzitel (drzitel)\n"
                          ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_czech_ci");
}

QString newHolderId()
{
    const QString host = QSysInfo::machineHostName().left(50);
    // One pass: a '%' in the host name stays text.
    return QStringLiteral("%1/%2/%3")
        .arg(host, QString::number(QCoreApplication::applicationPid()),
             QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, QLatin1Char('0')));
}

void runShared(db::Connection& connection, const std::function<void()>& body)
{
    auto run = [&] {
        for (int attempt = 1;; ++attempt) {
            connection.execute(QStringLiteral("set session transaction isolation level read committed"));
            connection.execute(QStringLiteral("set session innodb_lock_wait_timeout = ") +
                               QString::number(kSharedLockWaitSeconds));
            const unsigned long long session = connection.sessionNumber();
            try {
                connection.transaction(
                    [&] {
                        // The settings above belong to their session: a session opened since
                        // (the server dropped the old one) would number without them.
                        if (connection.sessionNumber() != session)
                            throw SessionReplaced();
                        touchSequence(connection, QStringLiteral("poradi"));
                        body();
                    },
                    1);
                return;
            } catch (const SessionReplaced&) {
                if (attempt >= 3)
                    throw db::Error(QStringLiteral("POZOR - spojení s SQL serverem bylo přerušeno, akce nebyla "
                                                   "provedena. Zkuste to znovu."),
                                    2006);
            } catch (const db::Error& e) {
                // On a cluster all but one of concurrent transactions here fail at COMMIT (1213).
                // Each is run again after a pause of random length, so that they do not meet
                // again in step.
                if (e.code() != kDeadlock || attempt >= kSharedAttempts)
                    throw;
                const quint32 spread = 10u * quint32(std::min(attempt, 10));
                QThread::msleep(2 + QRandomGenerator::global()->bounded(spread));
            }
        }
    };
    // The short wait is for this transaction only; the session's other statements keep the
    // server's.
    auto restoreWait = [&] {
        // A lost session took the setting with it; a new one starts with the server's.
        if (!connection.isOpen())
            return;
        try {
            connection.execute(QStringLiteral("set session innodb_lock_wait_timeout = default"));
        } catch (const db::Error&) {
        }
    };
    try {
        try {
            run();
        } catch (const db::Error& e) {
            if (e.code() != kNoSuchTable)
                throw;
            connection.execute(claimsTableDdl());
            run();
        }
    } catch (const db::Error& e) {
        restoreWait();
        if (e.code() == kLockWaitTimeout)
            throw db::Error(QStringLiteral("POZOR - číselnou řadu právě drží jiná pracovní stanice. "
                                           "Zkuste to prosím za chvíli znovu."),
                            e.code());
        throw;
    }
    restoreWait();
}

void touchSequence(db::Connection& connection, const QString& sequence)
{
    connection.execute(QStringLiteral("insert into ledrana_zamky (klic, zapis) values (%1, 1) "
                                      "on duplicate key update zapis = zapis + 1")
                           .arg(db::quote(sequence)));
}

void holdRow(db::Connection& connection, const QString& holder, long long id)
{
    const QString me = db::quote(holder);
    connection.execute(
        QStringLiteral("delete from ledrana_zamky where drzitel = %1 and klic <> %2").arg(me, rowKey(id)));
    connection.execute(QStringLiteral("insert into ledrana_zamky (klic, zapis, hodnota, drzitel, plati_do) "
                                      "values (%1, 1, %2, %3, %4) on duplicate key update zapis = zapis + 1, "
                                      "hodnota = values(hodnota), drzitel = values(drzitel), "
                                      "plati_do = values(plati_do)")
                           .arg(rowKey(id), QString::number(id), me, leaseEnd()));
}

bool heldByOther(db::Connection& connection, const QString& holder, long long id)
{
    return !connection
                .scalar(QStringLiteral("select 1 from ledrana_zamky where klic = %1 and drzitel <> %2 "
                                       "and plati_do > now()")
                            .arg(rowKey(id), db::quote(holder)))
                .isNull();
}

bool renewHold(db::Connection& connection, const QString& holder)
{
    bool held = false;
    runShared(connection, [&] {
        held = connection.executeParams(QStringLiteral("update ledrana_zamky set plati_do = %1, zapis = zapis + 1 "
                                                       "where drzitel = ?")
                                            .arg(leaseEnd()),
                                        {holder}) > 0;
    });
    return held;
}

void releaseHolds(db::Connection& connection, const QString& holder)
{
    runShared(connection, [&] {
        connection.execute(QStringLiteral("delete from ledrana_zamky where drzitel = %1").arg(db::quote(holder)));
    });
}

QVariantList firstRow(db::Connection& connection, const QString& sql)
{
    db::Dataset query(connection);
    query.setSql(sql);
    query.open();
    QVariantList row;
    if (!query.isEmpty()) {
        for (int f = 0; f < query.fieldCount(); ++f)
            row << query.value(f);
    }
    return row;
}

} // namespace entry

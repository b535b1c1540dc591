#pragma once

#include "db/error.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

struct st_mysql;
typedef struct st_mysql MYSQL;
struct st_mysql_res;
typedef struct st_mysql_res MYSQL_RES;

namespace db {

struct Settings
{
    QString host = QStringLiteral("localhost");
    int port = 3306;
    QString user = QStringLiteral("tolvarlinux");
    QString password = QStringLiteral("4kwp860395");
    QString database = QStringLiteral("ledrana");
    // Seconds a statement may wait for the server to answer (or to take what is sent) before
    // the connection counts as lost: a hung server never freezes the window for minutes.
    int readTimeout = 30;
    int writeTimeout = 30;
    // Seconds without any statement after which the connection is pinged (and reopened when
    // the server dropped it) before the next work.
    int idlePing = 60;
};

// The one shared connection of a workstation. Text goes to and from the server in cp1250
// over the compressed protocol; every statement commits on its own unless a transaction is
// open. Failures raise db::Error with the text the user sees.
//
// A connection the server dropped (restart, KILL, wait_timeout, a time-out) is opened again
// with the same session settings. Outside a transaction a read (or a SET) is then run once more; a write
// is not, because its outcome is unknown: it raises db::Error with connectionLost() set, and
// the next statement runs on the new session. Temporary tables of the old session are gone.
class Connection final
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setSettings(const Settings& settings);
    const Settings& settings() const { return m_settings; }

    void open();
    void close();
    bool isOpen() const { return m_mysql != nullptr; }
    // Opens the connection when it is not open (a connection that failed tries again).
    void ensureOpen();

    // Runs one statement and discards any result.
    void execute(const QString& sql);
    // Runs a script of statements, each ended by ';' at the end of a line; lines starting
    // with "--" are comments.
    void executeScript(const QString& script);
    // Runs one statement with '?' placeholders bound to values (QString, integers, double,
    // QDate, QDateTime, QByteArray as bytes, null QVariant as NULL). Bytes travel in chunks,
    // never through text escaping. Returns the affected row count.
    unsigned long long executeParams(const QString& sql, const QVariantList& params);
    // The first column of the first row, or a null QVariant when no row came back.
    QVariant scalar(const QString& sql);
    // Runs a query and returns its whole result (the caller frees it), or nullptr for a
    // statement without a result set. Run once more on a new session when the connection
    // was lost outside a transaction.
    MYSQL_RES* select(const QString& sql);

    unsigned long long lastInsertId();
    unsigned long long affectedRows() const;
    // The server's max_allowed_packet in bytes.
    unsigned long long maxAllowedPacket();

    // Runs body inside a transaction and commits it. A deadlock or a certification conflict
    // of a cluster (error 1213, also at COMMIT) rolls back and runs body again, up to attempts
    // times; other errors (a lock wait time-out 1205 among them: the holder is still there)
    // roll back and propagate. A connection lost inside body is never run again.
    void transaction(const std::function<void()>& body, int attempts = 8);
    bool inTransaction() const { return m_inTransaction; }

    // How many sessions this object has opened; grows with every reconnection. Work that keeps
    // state in the session (temporary tables) compares it to know that state is gone.
    unsigned long long sessionNumber() const { return m_sessions; }
    // A second connection with the same settings but without compression, for document
    // bytes (already compressed, so squeezing them only costs time on both ends). Opened on
    // its first statement; closed with this one.
    Connection& documents();
    void setCompressed(bool on) { m_compressed = on; }

    MYSQL* handle();
    [[noreturn]] void fail(const char* clientText, unsigned code);
    [[noreturn]] void failFromHandle();

    QByteArray encode(const QString& text) const;
    QString decode(const char* data, unsigned long size) const;

private:
    enum class Retry
    {
        No,
        OnceWhenLost
    };
    void query(const QByteArray& sql, Retry retry = Retry::No);
    void adjustSqlMode();
    void dropLostSession();
    void pingAfterIdle();
    static bool isRepeatable(const QByteArray& sql);
    template <class F>
    auto retryRead(bool read, F&& work);
    MYSQL_RES* storeQuery(const QByteArray& sql);
    QVariant firstValue(MYSQL_RES* res);
    unsigned long long executeParamsOnce(const QString& sql, const QVariantList& params);

    Settings m_settings;
    MYSQL* m_mysql = nullptr;
    bool m_inTransaction = false;
    unsigned long long m_sessions = 0;
    QElapsedTimer m_lastUse;
    // Handles of lost sessions: results fetched from them may still be alive in datasets, so
    // the structures are freed only with the connection.
    std::vector<MYSQL*> m_lost;
    bool m_compressed = true;
    std::unique_ptr<Connection> m_documents;
};

} // namespace db

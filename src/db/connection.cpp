#include "db/connection.h"

#include "base/cp1250.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QThread>

#include <mysql.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace db {
namespace {

constexpr unsigned kDeadlock = 1213;
constexpr unsigned kServerGone = 2006;

// sql_mode flags that make the server reject this system's statements: GROUP BY with
// non-aggregated columns, double-quoted literals, backslash escapes in literals; and id 0
// taken literally, where copies and documents are inserted with id 0 for a new number.
const QStringList kModesToDrop = {QStringLiteral("ONLY_FULL_GROUP_BY"), QStringLiteral("ANSI_QUOTES"),
                                  QStringLiteral("NO_BACKSLASH_ESCAPES"), QStringLiteral("ANSI"),
                                  QStringLiteral("NO_AUTO_VALUE_ON_ZERO")};

QString lostText(const QString& serverText)
{
    return QStringLiteral("POZOR - spojení s SQL serverem bylo přerušeno, poslední akce nemusela být dokončena. "
                          "Zkontrolujte ji a zkuste to znovu.") +
           (serverText.isEmpty() ? QString() : QStringLiteral(" (") + serverText + QLatin1Char(')'));
}

} // namespace

Connection::Connection() = default;

Connection::~Connection()
{
    close();
    for (MYSQL* my : m_lost)
        mysql_close(my);
}

bool Connection::isRepeatable(const QByteArray& sql)
{
    qsizetype at = 0;
    while (at < sql.size() && (std::isspace(static_cast<unsigned char>(sql[at])) || sql[at] == '('))
        ++at;
    const QByteArray head = sql.mid(at, 8).toLower();
    // Reads, and settings of the session (a new session takes them as well).
    return head.startsWith("select") || head.startsWith("show") || head.startsWith("desc") ||
           head.startsWith("explain") || head.startsWith("set ");
}

template <class F>
auto Connection::retryRead(bool read, F&& work)
{
    QElapsedTimer timer;
    timer.start();
    try {
        return work();
    } catch (const Error& e) {
        if (!read || m_inTransaction || !e.connectionLost())
            throw;
        // A server that let the read time out is hung, not gone: waiting for it twice would
        // only keep the user longer from being told.
        if (timer.elapsed() >= qint64(std::max(1, m_settings.readTimeout)) * 1000 - 500)
            throw;
    }
    // The session was dropped and is opened again by the next handle().
    return work();
}

void Connection::dropLostSession()
{
    if (!m_mysql)
        return;
    // Shut the socket so the server ends the old session (and its locks) at once; the handle
    // itself outlives results still held by datasets.
    const my_socket fd = mysql_get_socket(m_mysql);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    m_lost.push_back(m_mysql);
    m_mysql = nullptr;
}

void Connection::pingAfterIdle()
{
    if (!m_mysql || m_inTransaction || !m_lastUse.isValid() ||
        !m_lastUse.hasExpired(qint64(std::max(0, m_settings.idlePing)) * 1000))
        return;
    if (mysql_ping(m_mysql) != 0)
        dropLostSession();
}

void Connection::fail(const char* clientText, unsigned code)
{
    const QString text =
        clientText && *clientText ? base::fromCp1250(clientText, qsizetype(std::strlen(clientText))) : QString();
    if (Error::isConnectionLost(code)) {
        dropLostSession();
        throw Error(lostText(text), code);
    }
    if (text.isEmpty())
        throw Error(QStringLiteral("Nezdařilo se připojení k SQL serveru"), code);
    throw Error(QStringLiteral("SQL chyba: ") + text, code);
}

void Connection::failFromHandle()
{
    fail(mysql_error(m_mysql), mysql_errno(m_mysql));
}

void Connection::open()
{
    if (m_mysql)
        return;
    MYSQL* my = mysql_init(nullptr);
    if (!my)
        fail(nullptr, 0);
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(my, MYSQL_OPT_PROTOCOL, &protocol);
    if (m_compressed)
        mysql_options(my, MYSQL_OPT_COMPRESS, nullptr);
    mysql_options(my, MYSQL_SET_CHARSET_NAME, "cp1250");
    const unsigned int timeout = 10;
    mysql_options(my, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    const unsigned int readTimeout = unsigned(std::max(1, m_settings.readTimeout));
    const unsigned int writeTimeout = unsigned(std::max(1, m_settings.writeTimeout));
    mysql_options(my, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_options(my, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
    const unsigned long packet = 1024UL * 1024UL * 1024UL;
    mysql_optionsv(my, MYSQL_OPT_MAX_ALLOWED_PACKET, &packet);

    const QByteArray host = m_settings.host.toUtf8();
    const QByteArray user = encode(m_settings.user);
    const QByteArray password = encode(m_settings.password);
    const QByteArray database = encode(m_settings.database);
    const unsigned port = m_settings.port > 0 ? unsigned(m_settings.port) : 3306;
    if (!mysql_real_connect(my, host.constData(), user.constData(), password.constData(),
                            database.isEmpty() ? nullptr : database.constData(), port, nullptr, 0)) {
        const std::string text = mysql_error(my);
        const unsigned code = mysql_errno(my);
        mysql_close(my);
        fail(text.c_str(), code);
    }
    m_mysql = my;
    ++m_sessions;
    m_lastUse.start();
    try {
        query("SET CHARACTER SET cp1250");
        adjustSqlMode();
        // The list query groups in an internal temporary table: let it stay in memory for a
        // big register instead of spilling to disk (this session only).
        query("SET SESSION tmp_table_size = GREATEST(@@tmp_table_size, 268435456), "
              "max_heap_table_size = GREATEST(@@max_heap_table_size, 268435456)");
    } catch (...) {
        close();
        throw;
    }
}

void Connection::adjustSqlMode()
{
    const QString mode = scalar(QStringLiteral("SELECT @@SESSION.sql_mode")).toString();
    QStringList kept;
    for (const QString& flag : mode.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!kModesToDrop.contains(flag.trimmed(), Qt::CaseInsensitive))
            kept << flag.trimmed();
    const QString wanted = kept.join(QLatin1Char(','));
    if (wanted != mode)
        query("SET SESSION sql_mode = '" + wanted.toLatin1() + "'");
}

void Connection::close()
{
    if (m_documents)
        m_documents->close();
    if (m_mysql) {
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
    m_inTransaction = false;
}

void Connection::ensureOpen()
{
    if (!m_mysql)
        open();
}

void Connection::setSettings(const Settings& settings)
{
    m_settings = settings;
    // The document connection may have been handed out before the settings were read.
    if (m_documents && !m_documents->isOpen())
        m_documents->setSettings(settings);
}

Connection& Connection::documents()
{
    if (!m_documents) {
        m_documents = std::make_unique<Connection>();
        m_documents->setCompressed(false);
    }
    if (!m_documents->isOpen())
        m_documents->setSettings(m_settings);
    return *m_documents;
}

MYSQL* Connection::handle()
{
    // Inside a transaction a lost session is not replaced: what body wrote so far is gone,
    // and its remaining statements must not commit on their own in a new session.
    if (!m_mysql && m_inTransaction)
        throw Error(lostText(QString()), kServerGone);
    pingAfterIdle();
    ensureOpen();
    m_lastUse.start();
    return m_mysql;
}

QByteArray Connection::encode(const QString& text) const
{
    return base::toCp1250(text);
}

QString Connection::decode(const char* data, unsigned long size) const
{
    return base::fromCp1250(data, qsizetype(size));
}

void Connection::query(const QByteArray& sql, Retry retry)
{
    retryRead(retry == Retry::OnceWhenLost, [&] {
        MYSQL* my = handle();
        if (mysql_real_query(my, sql.constData(), sql.size()) != 0)
            failFromHandle();
    });
}

MYSQL_RES* Connection::storeQuery(const QByteArray& sql)
{
    MYSQL* my = handle();
    if (mysql_real_query(my, sql.constData(), sql.size()) != 0)
        failFromHandle();
    MYSQL_RES* res = mysql_store_result(my);
    if (!res && mysql_field_count(my) != 0)
        failFromHandle();
    return res;
}

MYSQL_RES* Connection::select(const QString& sql)
{
    const QByteArray text = encode(sql);
    return retryRead(true, [&] { return storeQuery(text); });
}

void Connection::execute(const QString& sql)
{
    const QByteArray text = encode(sql);
    retryRead(isRepeatable(text), [&] {
        MYSQL* my = handle();
        if (mysql_real_query(my, text.constData(), text.size()) != 0)
            failFromHandle();
        // Drain whatever the statement returned so the connection is ready for the next one.
        do {
            if (MYSQL_RES* res = mysql_store_result(my))
                mysql_free_result(res);
            else if (mysql_field_count(my) != 0)
                failFromHandle();
        } while (mysql_next_result(my) == 0);
    });
}

void Connection::executeScript(const QString& script)
{
    QString statement;
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("--")))
            continue;
        statement += line + QLatin1Char('\n');
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            execute(statement.trimmed().chopped(1));
            statement.clear();
        }
    }
    if (!statement.trimmed().isEmpty())
        execute(statement.trimmed());
}

QVariant Connection::scalar(const QString& sql)
{
    const QByteArray text = encode(sql);
    return firstValue(retryRead(isRepeatable(text), [&] { return storeQuery(text); }));
}

QVariant Connection::firstValue(MYSQL_RES* res)
{
    if (!res)
        return {};
    QVariant out;
    if (MYSQL_ROW row = mysql_fetch_row(res); row && row[0]) {
        const unsigned long* lengths = mysql_fetch_lengths(res);
        out = decode(row[0], lengths[0]);
    }
    mysql_free_result(res);
    return out;
}

unsigned long long Connection::lastInsertId()
{
    // Never asked again on a new session: there it would be 0.
    return firstValue(storeQuery(QByteArrayLiteral("select last_insert_id()"))).toULongLong();
}

unsigned long long Connection::affectedRows() const
{
    return m_mysql ? mysql_affected_rows(m_mysql) : 0;
}

unsigned long long Connection::maxAllowedPacket()
{
    return scalar(QStringLiteral("SELECT @@max_allowed_packet")).toULongLong();
}

unsigned long long Connection::executeParams(const QString& sql, const QVariantList& params)
{
    return retryRead(isRepeatable(encode(sql)), [&] { return executeParamsOnce(sql, params); });
}

unsigned long long Connection::executeParamsOnce(const QString& sql, const QVariantList& params)
{
    MYSQL* my = handle();
    std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> stmt(mysql_stmt_init(my), &mysql_stmt_close);
    if (!stmt)
        failFromHandle();
    const QByteArray text = encode(sql);
    if (mysql_stmt_prepare(stmt.get(), text.constData(), text.size()) != 0)
        fail(mysql_stmt_error(stmt.get()), mysql_stmt_errno(stmt.get()));
    if (mysql_stmt_param_count(stmt.get()) != unsigned(params.size()))
        throw Error(QStringLiteral("SQL chyba: počet parametrů neodpovídá příkazu"));

    std::vector<MYSQL_BIND> binds(params.size());
    std::vector<QByteArray> buffers(params.size());
    std::vector<long long> ints(params.size());
    std::vector<double> doubles(params.size());
    std::vector<unsigned long> lengths(params.size());
    std::vector<int> longData;
    constexpr qsizetype kChunk = 1024 * 1024;
    for (qsizetype i = 0; i < params.size(); ++i) {
        MYSQL_BIND& b = binds[i];
        std::memset(&b, 0, sizeof b);
        const QVariant& v = params[i];
        if (v.isNull()) {
            b.buffer_type = MYSQL_TYPE_NULL;
            continue;
        }
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Bool:
            ints[i] = v.toLongLong();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &ints[i];
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            doubles[i] = v.toDouble();
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &doubles[i];
            break;
        case QMetaType::QByteArray:
            buffers[i] = v.toByteArray();
            b.buffer_type = MYSQL_TYPE_LONG_BLOB;
            if (buffers[i].size() > kChunk) {
                longData.push_back(int(i));
            } else {
                lengths[i] = buffers[i].size();
                b.buffer = buffers[i].data();
                b.buffer_length = lengths[i];
                b.length = &lengths[i];
            }
            break;
        case QMetaType::QDate:
            buffers[i] = v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
            goto asString;
        case QMetaType::QDateTime:
            buffers[i] = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
            goto asString;
        default:
            buffers[i] = encode(v.toString());
        asString:
            lengths[i] = buffers[i].size();
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = buffers[i].data();
            b.buffer_length = lengths[i];
            b.length = &lengths[i];
        }
    }
    if (!binds.empty() && mysql_stmt_bind_param(stmt.get(), binds.data()) != 0)
        fail(mysql_stmt_error(stmt.get()), mysql_stmt_errno(stmt.get()));
    for (int i : longData) {
        const QByteArray& data = buffers[i];
        for (qsizetype at = 0; at < data.size(); at += kChunk) {
            const qsizetype n = std::min(kChunk, data.size() - at);
            if (mysql_stmt_send_long_data(stmt.get(), unsigned(i), data.constData() + at,
                                          static_cast<unsigned long>(n)) != 0)
                fail(mysql_stmt_error(stmt.get()), mysql_stmt_errno(stmt.get()));
        }
    }
    if (mysql_stmt_execute(stmt.get()) != 0)
        fail(mysql_stmt_error(stmt.get()), mysql_stmt_errno(stmt.get()));
    return mysql_stmt_affected_rows(stmt.get());
}

void Connection::transaction(const std::function<void()>& body, int attempts)
{
    for (int attempt = 1;; ++attempt) {
        // Nothing is done yet: a session lost since the last statement is simply replaced.
        query("START TRANSACTION", Retry::OnceWhenLost);
        m_inTransaction = true;
        try {
            body();
            query("COMMIT");
            m_inTransaction = false;
            return;
        } catch (const Error& e) {
            m_inTransaction = false;
            if (m_mysql)
                mysql_real_query(m_mysql, "ROLLBACK", 8);
            if (e.code() != kDeadlock || attempt >= attempts)
                throw;
            QThread::msleep(5 * attempt);
        } catch (...) {
            m_inTransaction = false;
            if (m_mysql)
                mysql_real_query(m_mysql, "ROLLBACK", 8);
            throw;
        }
    }
}

} // namespace db

#include "fulltext/indexer.h"

#include "db/error.h"
#include "fulltext/extract.h"
#include "fulltext/textstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <mysql.h>

namespace fulltext {

Indexer::Indexer(const db::Settings& settings, QObject* parent) : QObject(parent), m_settings(settings)
{
    // The client library must be set up before a second thread opens a connection.
    mysql_library_init(0, nullptr, nullptr);
    m_holder = QStringLiteral("%1/%2/%3")
                   .arg(QSysInfo::machineHostName().left(40))
                   .arg(QCoreApplication::applicationPid())
                   .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
}

Indexer::~Indexer()
{
    stop();
    wait();
}

void Indexer::start()
{
    std::lock_guard guard(m_lock);
    m_stop = false;
    if (m_active) {
        m_again = true;
        return;
    }
    if (m_thread)
        m_thread->wait(); // the last one has decided to end and only reports
    m_active = true;
    m_again = false;
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->start(QThread::LowPriority);
}

void Indexer::stop()
{
    m_stop = true;
}

bool Indexer::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

bool Indexer::wait(int ms)
{
    if (!m_thread)
        return true;
    return ms < 0 ? m_thread->wait() : m_thread->wait(QDeadlineTimer(ms));
}

void Indexer::run()
{
    int indexed = 0;
    QString error;
    {
        db::Connection connection;
        connection.setSettings(m_settings);
        try {
            connection.open();
            ensureTextTables(connection);
            for (;;) {
                indexed += pass(connection);
                std::lock_guard guard(m_lock);
                if (!m_again || m_stop) {
                    m_active = false;
                    break;
                }
                m_again = false;
            }
        } catch (const db::Error& e) {
            error = e.text();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    {
        std::lock_guard guard(m_lock);
        m_active = false;
    }
    mysql_thread_end();
    if (!error.isEmpty())
        emit failed(error);
    emit finished(indexed, m_stop);
}

int Indexer::pass(db::Connection& connection)
{
    const std::vector<PendingDocument> pending = pendingDocuments(connection);
    const int total = int(pending.size());
    int done = 0;
    int indexed = 0;
    QElapsedTimer clock;
    clock.start();
    emit progress(0, total, total == 0 ? 0 : -1);
    for (const PendingDocument& doc : pending) {
        if (m_stop)
            break;
        if (claimDocument(connection, doc.id, m_holder, m_leaseSeconds)) {
            // Another workstation may have finished it since the list was read.
            if (needsText(connection, doc.id)) {
                const QByteArray content = documentContent(connection, doc.id);
                // Before each page: give up when asked to stop, and keep the claim alive on
                // long documents.
                QElapsedTimer sinceClaim;
                sinceClaim.start();
                const Extraction extraction = extractText(content, [&] {
                    if (m_stop)
                        return false;
                    if (sinceClaim.elapsed() > m_leaseSeconds * 1000 / 3) {
                        if (!claimDocument(connection, doc.id, m_holder, m_leaseSeconds))
                            return false;
                        sinceClaim.restart();
                    }
                    return true;
                });
                if (!extraction.abandoned) {
                    storeText(connection, doc, extraction);
                    ++indexed;
                    emit documentIndexed(doc.id);
                }
            }
            releaseDocument(connection, doc.id, m_holder);
        }
        ++done;
        const int left = total - done;
        const int secondsLeft = indexed > 0 ? int(clock.elapsed() / 1000.0 / indexed * left + 0.5) : -1;
        emit progress(done, total, left == 0 ? 0 : secondsLeft);
    }
    if (!m_stop)
        dropOrphanText(connection);
    return indexed;
}

} // namespace fulltext

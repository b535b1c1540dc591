#pragma once

#include "db/connection.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class QThread;

// Extracts the text of stored documents in the background: a worker thread with its own
// connection (the settings of the shared one) goes through the documents without text,
// claiming each one so that two workstations never work on the same document at once. The
// window thread only receives the signals.
namespace fulltext {

class Indexer final : public QObject
{
    Q_OBJECT
public:
    explicit Indexer(const db::Settings& settings, QObject* parent = nullptr);
    // Stops after the current document and waits for the worker.
    ~Indexer() override;

    // Starts the worker, which repeats its pass until no document waits. A call while it runs
    // (after a document was stored, say) makes it look once more before it ends.
    void start();
    // Asks the worker to end after the document it is on; start() resumes where it stopped.
    void stop();
    bool isRunning() const;
    // Waits for the worker to end; false when ms passed first (-1: no limit).
    bool wait(int ms = -1);

    // This indexer's name in the claims: host, process and a number of its own.
    const QString& holder() const { return m_holder; }
    // How long a claim holds before another workstation may take the document over.
    void setLeaseSeconds(int seconds) { m_leaseSeconds = seconds; }

signals:
    // Documents done (or passed over, being another's) of total; the estimated seconds left,
    // -1 while unknown.
    void progress(int done, int total, int secondsLeft);
    // One document's text was kept.
    void documentIndexed(qint64 documentId);
    // The worker ended: how many documents it indexed, whether stop() ended it early.
    void finished(int indexed, bool stopped);
    // The worker ended on an error (the text the user sees).
    void failed(const QString& message);

private:
    void run();
    int pass(db::Connection& connection);

    db::Settings m_settings;
    QString m_holder;
    int m_leaseSeconds = 600;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop{false};
    // Guards the hand-over between a start() and a worker about to end.
    std::mutex m_lock;
    bool m_active = false; // the worker has not yet decided to end
    bool m_again = false;  // look once more before ending
};

} // namespace fulltext

#pragma once

#include "db/connection.h"

#include <QObject>

class QLabel;
class QStatusBar;
class QTimer;
class QToolButton;

namespace fulltext {
class Indexer;
}

namespace documents {

// The background indexing of stored documents as the window shows it: a line in the status
// bar with the documents done of all and the time left, and a button that stops and resumes
// it. The indexer looks again after every store and now and then for other workstations'
// documents, unless the user stopped it.
class IndexStatus final : public QObject
{
    Q_OBJECT
public:
    // The status line's widgets come at once, so the window's layout does not change later.
    explicit IndexStatus(QStatusBar* bar);
    ~IndexStatus() override;

    // Creates the indexer on its own connection with these settings and starts it.
    void begin(const db::Settings& settings);
    // Starts (or makes the running indexer look once more), unless the user stopped it or
    // there is no indexer yet.
    void start();
    // The user's command: stops a running indexer, resumes a stopped one.
    void toggle();
    bool stoppedByUser() const { return m_stoppedByUser; }

    // Null before begin().
    fulltext::Indexer* indexer() { return m_indexer; }

    // "12 s", "3 min 5 s", "1 h 2 min".
    static QString durationText(int seconds);

private:
    void showProgress(int done, int total, int secondsLeft);
    void showFinished(int indexed, bool stopped);
    void showFailure(const QString& message);

    fulltext::Indexer* m_indexer = nullptr;
    QStatusBar* m_bar;
    QLabel* m_label;
    QToolButton* m_button;
    QTimer* m_again;
    bool m_stoppedByUser = false;
    bool m_failed = false;
    int m_done = 0;
    int m_total = 0;
};

} // namespace documents

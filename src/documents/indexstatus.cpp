#include "documents/indexstatus.h"

#include "fulltext/indexer.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace documents {

namespace {
// How often the indexer looks for documents another workstation stored.
constexpr int kLookAgainMs = 5 * 60 * 1000;
} // namespace

IndexStatus::IndexStatus(QStatusBar* bar) : QObject(bar), m_bar(bar)
{
    setObjectName(QStringLiteral("indexStatus"));
    m_label = new QLabel(bar);
    m_label->setObjectName(QStringLiteral("indexProgress"));
    m_button = new QToolButton(bar);
    m_button->setObjectName(QStringLiteral("indexButton"));
    m_button->setAutoRaise(true);
    m_button->setText(QStringLiteral("Pokračovat"));
    // The line keeps its height when the button shows.
    bar->setMinimumHeight(m_button->sizeHint().height() + 2);
    bar->addPermanentWidget(m_label);
    bar->addPermanentWidget(m_button);
    m_label->hide();
    m_button->hide();
    connect(m_button, &QToolButton::clicked, this, &IndexStatus::toggle);
    m_again = new QTimer(this);
    m_again->setInterval(kLookAgainMs);
    connect(m_again, &QTimer::timeout, this, &IndexStatus::start);
}

IndexStatus::~IndexStatus()
{
    // The worker ends after the document it is on; nothing of it reaches this object later.
    if (m_indexer) {
        m_indexer->stop();
        m_indexer->wait();
    }
}

void IndexStatus::begin(const db::Settings& settings)
{
    if (m_indexer)
        return;
    m_indexer = new fulltext::Indexer(settings, this);
    connect(m_indexer, &fulltext::Indexer::progress, this, &IndexStatus::showProgress);
    connect(m_indexer, &fulltext::Indexer::finished, this, &IndexStatus::showFinished);
    connect(m_indexer, &fulltext::Indexer::failed, this, &IndexStatus::showFailure);
    start();
}

void IndexStatus::start()
{
    if (m_stoppedByUser || !m_indexer)
        return;
    m_failed = false;
    m_indexer->start();
    m_again->start();
}

void IndexStatus::toggle()
{
    if (!m_indexer)
        return;
    if (m_indexer->isRunning() && !m_stoppedByUser) {
        m_stoppedByUser = true;
        m_again->stop();
        m_indexer->stop();
        m_button->setEnabled(false); // until the worker has ended
        return;
    }
    m_stoppedByUser = false;
    start();
}

QString IndexStatus::durationText(int seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

void IndexStatus::showProgress(int done, int total, int secondsLeft)
{
    m_done = done;
    m_total = total;
    // Nothing to show while nothing waits: the line appears only for real work.
    if (total == 0 || done >= total) {
        m_label->hide();
        m_button->hide();
        return;
    }
    QString text = QStringLiteral("Indexování dokladů: %1 z %2").arg(done).arg(total);
    if (secondsLeft >= 0)
        text += QStringLiteral(", zbývá asi %1").arg(durationText(secondsLeft));
    m_label->setText(text);
    m_button->setText(QStringLiteral("Zastavit"));
    m_button->setEnabled(true);
    m_label->show();
    m_button->show();
}

void IndexStatus::showFinished(int indexed, bool stopped)
{
    if (stopped && m_stoppedByUser) {
        m_label->setText(QStringLiteral("Indexování dokladů zastaveno: %1 z %2").arg(m_done).arg(m_total));
        m_button->setText(QStringLiteral("Pokračovat"));
        m_button->setEnabled(true);
        m_label->show();
        m_button->show();
        return;
    }
    // A stop that came after the last document leaves nothing to resume.
    if (m_stoppedByUser) {
        m_stoppedByUser = false;
        m_again->start();
    }
    if (m_failed)
        return;
    m_label->hide();
    m_button->hide();
    if (indexed > 0)
        m_bar->showMessage(QStringLiteral("Zaindexováno dokladů: %1").arg(indexed), 10000);
}

void IndexStatus::showFailure(const QString& message)
{
    m_failed = true;
    m_label->setText(QStringLiteral("Indexování dokladů selhalo: %1").arg(message));
    m_button->setText(QStringLiteral("Znovu"));
    m_button->setEnabled(true);
    m_label->show();
    m_button->show();
}

} // namespace documents

#include "report/steppedlayout.h"

#include "report/engine.h"

#include <chrono>

namespace report {

namespace {

// Thrown inside the worker to leave a layout that is no longer wanted.
struct Abandoned
{
};

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

SteppedLayout::SteppedLayout(PreparedReport& report) : m_report(report), m_thread([this] { run(); }) {}

SteppedLayout::~SteppedLayout()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancel = true;
        m_working = true;
    }
    m_turn.notify_all();
    m_thread.join();
}

void SteppedLayout::run()
{
    {
        std::unique_lock lock(m_mutex);
        m_turn.wait(lock, [this] { return m_working; });
        if (m_cancel)
            return;
    }
    std::exception_ptr error;
    try {
        m_report.layOut([this](int pages) { pageDone(pages); });
    } catch (const Abandoned&) {
        return;
    } catch (...) {
        error = std::current_exception();
    }
    std::lock_guard lock(m_mutex);
    m_error = error;
    m_ready = m_report.pageCount();
    m_done = true;
    m_working = false;
    m_turn.notify_all();
}

// On the worker, after each page: hands the turn back once the step is over.
void SteppedLayout::pageDone(int pages)
{
    std::unique_lock lock(m_mutex);
    m_ready = pages;
    if (pages < m_target && (m_deadline < 0 || nowNs() < m_deadline))
        return;
    m_working = false;
    m_turn.notify_all();
    m_turn.wait(lock, [this] { return m_working; });
    if (m_cancel)
        throw Abandoned();
}

void SteppedLayout::advance(int pages, int milliseconds)
{
    std::unique_lock lock(m_mutex);
    if (m_done)
        return;
    m_target = m_ready + std::max(1, pages);
    m_deadline = milliseconds < 0 ? -1 : nowNs() + milliseconds * 1000000LL;
    m_working = true;
    m_turn.notify_all();
    m_turn.wait(lock, [this] { return !m_working; });
    if (m_error) {
        std::exception_ptr error = m_error;
        m_error = nullptr;
        std::rethrow_exception(error);
    }
}

void SteppedLayout::finish()
{
    while (!m_done)
        advance(1 << 30);
}

} // namespace report

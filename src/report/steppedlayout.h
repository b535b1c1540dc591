#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace report {

class PreparedReport;

// Lays out a deferred PreparedReport in steps, so that the first pages can be shown while the
// rest is still to come. The layout runs on a worker thread, but only while advance() waits
// for it: the two never run at the same time, so between steps the pages laid out so far can
// be read and painted as usual.
class SteppedLayout
{
public:
    explicit SteppedLayout(PreparedReport& report);
    // Abandons a layout still under way.
    ~SteppedLayout();
    SteppedLayout(const SteppedLayout&) = delete;
    SteppedLayout& operator=(const SteppedLayout&) = delete;

    // Lays out until `pages` more pages are complete, `milliseconds` have passed (when not
    // negative) or the layout ends; rethrows the layout's error.
    void advance(int pages, int milliseconds = -1);
    // Lays out the rest.
    void finish();
    bool done() const { return m_done; }
    // Pages complete so far.
    int readyPages() const { return m_ready; }

private:
    void run();
    void pageDone(int pages);

    PreparedReport& m_report;
    std::mutex m_mutex;
    std::condition_variable m_turn;
    bool m_working = false; // the worker's turn
    bool m_cancel = false;
    bool m_done = false;
    int m_ready = 0;
    int m_target = 0;
    long long m_deadline = -1; // steady clock, ns
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace report

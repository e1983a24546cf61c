#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

// A precise 1 ms timer ticking on the GUI thread from its construction: `stop` gives the longest
// time the event loop did not answer, in nanoseconds beyond the timer's interval, and
// `longestWork` the most processor time the GUI thread itself spent between two ticks. On a
// machine whose cores are all busy the first includes the time the thread waited for a core;
// the second is the window's own work.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_lastWork = threadTime();
        m_timer.start();
    }

    qint64 stop()
    {
        m_timer.stop();
        tick();
        return m_gap - qint64(1000000);
    }
    qint64 longestWork() const { return m_work; }

private:
    static qint64 threadTime()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_gap = std::max(m_gap, now - m_last);
        m_last = now;
        const qint64 work = threadTime();
        m_work = std::max(m_work, work - m_lastWork);
        m_lastWork = work;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_gap = 0;
    qint64 m_lastWork = 0;
    qint64 m_work = 0;
};

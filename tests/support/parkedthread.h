#ifndef PARKEDTHREAD_H
#define PARKEDTHREAD_H

#include <condition_variable>
#include <mutex>
#include <thread>

// One more thread in the process, as a preloaded library may start before
// main, that does nothing but wait until it is let go.
class ParkedThread
{
public:
    ParkedThread()
        : m_thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_released.wait(lock, [this] { return m_release; });
        })
    {
    }

    ~ParkedThread() { release(); }

    // Lets the thread go and returns once it has ended.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_release = true;
        }
        m_released.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
    // Last, so that what it waits on is there before it starts.
    std::thread m_thread;
};

#endif // PARKEDTHREAD_H

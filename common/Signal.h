// A 0/1 word that threads poll, with a manual-reset event that is set exactly
// while the word is 1, so a thread can also sleep until it is raised: a stop
// request ends a pause at once instead of after it.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>

#include "common/Handles.h"

namespace telora {

class Signal {
public:
    Signal() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    LONG load() const { return value_.load(); }
    bool raised() const { return value_.load() != 0; }
    void store(LONG value) {
        // Word and event change together: a raise that slipped between a
        // lower's two steps would leave the word up and the event down.
        std::lock_guard<std::mutex> hold(lock_);
        value_.store(value != 0 ? 1 : 0);
        if (value != 0) {
            ::SetEvent(event_.get());
        } else {
            ::ResetEvent(event_.get());
        }
    }
    Signal& operator=(LONG value) {
        store(value);
        return *this;
    }

    // Set while the word is 1.
    HANDLE event() const { return event_.get(); }
    // Sleeps up to the given time; true when the word is (or became) 1.
    bool WaitFor(DWORD milliseconds) const {
        if (raised()) return true;
        ::WaitForSingleObject(event_.get(), milliseconds);
        return raised();
    }

private:
    std::mutex lock_;
    std::atomic<LONG> value_{0};
    UniqueHandle event_;
};

}  // namespace telora

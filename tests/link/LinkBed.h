// The link's primitives against what really crosses the wire: the host's
// link on one end of a bed cable, the handset's end on the other.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "common/Handles.h"
#include "host/link/SerialLink.h"
#include "tests/support/CableEnd.h"
#include "tests/support/LinkOnCable.h"

namespace telora::tests {

// ReadText on a thread of its own. A failed check never leaves it behind:
// going out of scope aborts a read that is still waiting and waits for it.
class BackgroundRead {
public:
    BackgroundRead(SerialLink& link, wchar_t* buffer, int capacity)
        : link_(link), result_(std::async(std::launch::async, [this, buffer, capacity] {
              ::SetEvent(started_.get());
              const int result = link_.ReadText(buffer, capacity);
              returnedDuringASend_ = link_.state.writeInProgress.load() != 0;
              return result;
          })) {}
    ~BackgroundRead() {
        if (result_.valid() && StillWaiting()) {
            link_.state.abortIo.store(1);
            result_.wait();
        }
    }
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;

    // The thread is about to call ReadText.
    bool Started() const { return ::WaitForSingleObject(started_.get(), 10000) == WAIT_OBJECT_0; }
    bool StillWaiting() const { return result_.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout; }
    bool Ends() const { return result_.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
    int Result() { return result_.get(); }
    // Whether a text send was under way when ReadText came back; valid once it has.
    bool ReturnedDuringASend() const { return returnedDuringASend_; }

private:
    SerialLink& link_;
    UniqueHandle started_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    bool returnedDuringASend_ = false;
    std::future<int> result_;
};

// Returns once a read with the host port's own time-outs has timed out twice
// in a row on the handset's end, where nothing arrives: a read of the host
// that began before has reached its port's time-out by then, however long
// the link sets it. False when the handset's port refused the reads.
bool LetTheHostsReadTimeOut(HANDLE hostPort, CableEnd& handset);

}  // namespace telora::tests

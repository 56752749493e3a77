// The link's primitives against what really crosses the wire: the host's
// link on one end of a bed cable, the handset's end on the other.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "host/link/SerialLink.h"
#include "tests/support/CableEnd.h"
#include "tests/support/LinkOnCable.h"

namespace telora::tests {

// ReadText on a thread of its own. A failed check never leaves it behind:
// going out of scope aborts a read that is still waiting and waits for it.
class BackgroundRead {
public:
    BackgroundRead(SerialLink& link, wchar_t* buffer, int capacity)
        : link_(link),
          result_(std::async(std::launch::async, [&link, buffer, capacity] { return link.ReadText(buffer, capacity); })) {}
    ~BackgroundRead() {
        if (result_.valid() && StillWaiting()) {
            link_.state.abortIo.store(1);
            result_.wait();
        }
    }
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;

    bool StillWaiting() const { return result_.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout; }
    bool Ends() const { return result_.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
    int Result() { return result_.get(); }

private:
    SerialLink& link_;
    std::future<int> result_;
};

}  // namespace telora::tests

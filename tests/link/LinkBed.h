// A host link on one end of a bed cable and a plain Win32 "handset" on the
// other, so the link's primitives are tested against what really crosses
// the wire.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "common/Handles.h"
#include "host/link/LinkState.h"
#include "host/link/SerialLink.h"

namespace telora::testing {

// UTF-16LE bytes of a text, as they travel on the wire.
std::string WireBytes(const std::wstring& text);

// Bytes waiting in a port's receive queue.
DWORD QueuedBytes(HANDLE port);
// Polls until at least count bytes are queued (or a few seconds pass); returns what is queued.
DWORD WaitUntilQueued(HANDLE port, DWORD count);

// The far end of a cable, driven like the handset would: no link code involved.
class HandsetEnd {
public:
    bool Open(int portNumber);
    HANDLE get() const { return port_.get(); }
    void Send(const std::string& bytes);
    // Everything that arrives until expected bytes are in (or a few seconds
    // pass), plus whatever follows within a short quiet spell, so extra bytes
    // show up too.
    std::string Receive(size_t expected);

private:
    UniqueHandle port_;
};

// ReadText on a thread of its own. A failed check never leaves it behind:
// going out of scope aborts a read that is still waiting and waits for it.
class BackgroundRead {
public:
    BackgroundRead(SerialLink& link, wchar_t* buffer, int capacity)
        : result_(std::async(std::launch::async, [&link, buffer, capacity] { return link.ReadText(buffer, capacity); })) {}
    ~BackgroundRead() {
        if (result_.valid() && StillWaiting()) {
            Link().abortIo.store(1);
            result_.wait();
        }
    }
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;

    bool StillWaiting() const { return result_.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout; }
    bool Ends() const { return result_.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
    int Result() { return result_.get(); }

private:
    std::future<int> result_;
};

// Resets every word of LinkState this area owns, so no test sees another's.
void ResetLinkWords();

// One end of a cable opened by OpenPort as the host's link, the other end as
// the handset.
class LinkOnCable : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    SerialLink link_;
    HANDLE hostPort_ = INVALID_HANDLE_VALUE;
    int hostPortNumber_ = 0;
    HandsetEnd handset_;
};

}  // namespace telora::testing

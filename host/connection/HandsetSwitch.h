// One handset at a time: the channel the core talks through, switched to
// whichever handset holds the link (the serial one or the phone), and the
// claim that decides who may. The core never learns which it is.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "host/core/HandsetChannel.h"

namespace telora {

class HandsetSwitch : public HandsetChannel {
public:
    // Makes the handset the core's; false while another holds it.
    bool Claim(HandsetChannel& handset);
    // Gives the core back; only the holder can.
    void Release(HandsetChannel& handset);
    bool Holds(const HandsetChannel& handset) const;
    bool held() const;
    // Called (on the releasing thread) whenever the holder lets go.
    void OnReleased(std::function<void()> listener);

    int ReadMessage(wchar_t* buffer, int capacityUnits) override;
    int SendText(const wchar_t* text, int units) override;
    int SendSlideText(const std::wstring& header, const void* payload, int byteCount) override;
    void AbortTransfers() override;
    void ResumeTransfers() override;
    bool esfCapability() const override;
    void SetEsfCapability(bool announced) override;

private:
    HandsetChannel* Holder() const;

    mutable std::mutex lock_;
    HandsetChannel* holder_ = nullptr;  // under lock_; written by Claim and Release
    std::function<void()> released_;    // under lock_
};

}  // namespace telora

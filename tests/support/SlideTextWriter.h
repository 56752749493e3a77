// The plug-in's side of the slide-text channel, for tests that play it: the
// named objects opened by name, and the one-slot mailbox handshake.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "common/PluginContract.h"
#include "tests/support/CableEnd.h"

namespace telora::tests {

inline constexpr DWORD kChannelWaitMs = 5000;

// The plug-in's side of the channel.
class ChannelWriter {
public:
    // Opens the events, and the area unless mapArea is false.
    bool Open(bool mapArea = true) {
        writeEvent_.reset(::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, kSlideTextWriteEventName));
        readEvent_.reset(::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, kSlideTextReadEventName));
        if (!writeEvent_ || !readEvent_) return false;
        if (!mapArea) return true;
        mapping_.reset(::OpenFileMappingW(FILE_MAP_WRITE, FALSE, kSlideTextAreaName));
        if (!mapping_) return false;
        view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_WRITE, 0, 0, kSlideTextAreaBytes));
        return view_.valid();
    }

    // Waits for the free area, fills it and announces the text; false when
    // the area did not become free within waitMs.
    bool Write(const std::vector<BYTE>& areaBytes, DWORD waitMs = kChannelWaitMs) {
        if (!TakeArea(waitMs)) return false;
        if (view_) {
            std::memset(view_.get(), 0, kSlideTextAreaBytes);
            std::memcpy(view_.get(), areaBytes.data(), areaBytes.size());
        }
        return ::SetEvent(readEvent_.get()) != 0;
    }
    bool Write(const std::wstring& text, DWORD waitMs = kChannelWaitMs) {
        const std::string bytes = WireBytes(text);
        return Write(std::vector<BYTE>(bytes.begin(), bytes.end()), waitMs);
    }
    bool TakeArea(DWORD waitMs) {
        if (::WaitForSingleObject(writeEvent_.get(), waitMs) != WAIT_OBJECT_0) return false;
        return ::ResetEvent(writeEvent_.get()) != 0;
    }

    HANDLE writeEvent() const { return writeEvent_.get(); }
    HANDLE readEvent() const { return readEvent_.get(); }

private:
    UniqueHandle writeEvent_;
    UniqueHandle readEvent_;
    UniqueHandle mapping_;
    UniqueView view_;
};

}  // namespace telora::tests

#include "host/protocol/SlideTextChannel.h"

#include <cstring>
#include <vector>

namespace telora {

std::wstring SlideTextHeader(size_t byteCount) { return L"PPTFILE" + std::to_wstring(byteCount); }

size_t SlideTextUnits(const wchar_t* area, size_t maxUnits) {
    if (area == nullptr) return 0;
    size_t units = 0;
    while (units < maxUnits && area[units] != L'\0') ++units;
    return units;
}

DWORD SlideTextChannel::SlideTextRelay(const StopFlag& stop, HANDLE readEvent, HANDLE writeEvent) {
    if (!readEvent || !writeEvent) return 0;
    std::vector<BYTE> copy(kSlideTextAreaBytes);
    for (;;) {
        ::WaitForSingleObject(readEvent, INFINITE);
        ::ResetEvent(readEvent);
        // Woken by the close: whatever stands in the area is not announced.
        if (stop.raised()) return 1;

        // Copied out before the area is handed back, so a slow send never
        // holds the writer. Without a view every text goes out empty.
        const auto* area = static_cast<const wchar_t*>(view_.get());
        const size_t byteCount = SlideTextUnits(area, kSlideTextMaxUnits) * sizeof(wchar_t);
        if (byteCount > 0) std::memcpy(copy.data(), area, byteCount);
        ::SetEvent(writeEvent);

        // Once the header is out the payload follows, even when the channel
        // is closed meanwhile, or the handset would wait for bytes that never come.
        if (handset_.SendSlideText(SlideTextHeader(byteCount), copy.data(), static_cast<int>(byteCount)) != kSendDone) {
            return 1;
        }
        if (stop.raised()) return 1;
    }
}

int SlideTextChannel::OpenSlideTextChannel() {
    // A relay still running would be left waiting on events that are about
    // to be replaced.
    if (relay_.recorded()) CloseSlideTextChannel();

    writeEvent_.reset(::CreateEventW(nullptr, TRUE, TRUE, kSlideTextWriteEventName));
    readEvent_.reset(::CreateEventW(nullptr, TRUE, FALSE, kSlideTextReadEventName));
    // The plug-in may still hold the events of the last channel, and an event
    // that already exists keeps whatever state the last close left it in (the
    // close sets both): force the opening state, or the new relay would wake
    // at once and send a stale text.
    if (writeEvent_) ::SetEvent(writeEvent_.get());
    if (readEvent_) ::ResetEvent(readEvent_.get());

    view_.reset();
    mapping_.reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(kSlideTextAreaBytes), kSlideTextAreaName));
    if (!mapping_) return 0;
    view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, kSlideTextAreaBytes));

    const HANDLE readEvent = readEvent_.get();
    const HANDLE writeEvent = writeEvent_.get();
    Worker::Options options;
    options.exitEventName = kRelayExitEventName;
    const bool started = relay_.Start(
        [this, readEvent, writeEvent](const StopFlag& stop) { return SlideTextRelay(stop, readEvent, writeEvent); },
        options);
    if (started) handset_.SlideTextsOpened();
    return started ? 1 : 0;
}

int SlideTextChannel::CloseSlideTextChannel() {
    // The woken relay sees its stop and ends without announcing anything
    // more; a text already announced still goes out whole. A writer that
    // waits for the area is freed too. The link's own abort is left alone:
    // a teardown that raised it must still cut every send short.
    const bool wasOpen = relay_.recorded() || writeEvent_ || readEvent_;
    if (relay_.recorded()) {
        relay_.Stop(nullptr, {writeEvent_.get(), readEvent_.get()});
    } else {
        if (writeEvent_) ::SetEvent(writeEvent_.get());
        if (readEvent_) ::SetEvent(readEvent_.get());
    }

    view_.reset();
    mapping_.reset();
    writeEvent_.reset();
    readEvent_.reset();
    // Only once the relay is over: a text it still sent belongs to the show
    // that ends here.
    if (wasOpen) handset_.SlideTextsClosed();
    return 1;
}

}  // namespace telora

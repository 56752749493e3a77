#include "host/protocol/SlideTextRelay.h"

#include <cstring>

#include "host/link/LinkState.h"
#include "host/link/SerialLink.h"
#include "host/protocol/ProtocolState.h"
#include "host/ui/HostDialog.h"

namespace telora {

std::wstring SlideTextHeader(size_t byteCount) { return L"PPTFILE" + std::to_wstring(byteCount); }

size_t SlideTextUnits(const wchar_t* area, size_t maxUnits) {
    if (area == nullptr) return 0;
    size_t units = 0;
    while (units < maxUnits && area[units] != L'\0') ++units;
    return units;
}

DWORD WINAPI SlideTextRelay(void* argument) {
    ProtocolState& protocol = Protocol();
    const HANDLE exitEvent = protocol.relayExitEvent.get();
    auto finish = [exitEvent](DWORD result) {
        if (exitEvent) ::SetEvent(exitEvent);
        return result;
    };

    auto* dialog = static_cast<HostDialog*>(argument);
    const HANDLE readEvent = protocol.readEvent.get();
    const HANDLE writeEvent = protocol.writeEvent.get();
    if (dialog == nullptr || dialog->serialLink == nullptr || !readEvent || !writeEvent) return finish(0);
    SerialLink& link = *dialog->serialLink;
    // RelayStop was cleared by the opener before this thread started; clearing
    // it here again could swallow a close that came first.

    BYTE copy[kSlideTextAreaBytes];
    for (;;) {
        ::WaitForSingleObject(readEvent, INFINITE);
        ::ResetEvent(readEvent);

        // Copied out before the area is handed back, so a slow send never
        // holds the writer. Without a view every text goes out empty.
        const auto* area = static_cast<const wchar_t*>(dialog->textView.get());
        const size_t byteCount = SlideTextUnits(area, kSlideTextMaxUnits) * sizeof(wchar_t);
        if (byteCount > 0) std::memcpy(copy, area, byteCount);
        ::SetEvent(writeEvent);

        const std::wstring header = SlideTextHeader(byteCount);
        if (link.SendPrompt(header.c_str(), static_cast<int>(header.size())) != kSendDone) return finish(1);
        if (byteCount > 0) {
            ::Sleep(kPayloadDelayMs);
            link.SendBytes(copy, static_cast<int>(byteCount));
        }
        if (protocol.RelayStop.load() != 0) return finish(1);
    }
}

int HostDialog::OpenSlideTextChannel() {
    // A relay still running would be left waiting on events that are about
    // to be replaced.
    if (relayThread.recorded()) CloseSlideTextChannel();

    ProtocolState& protocol = Protocol();
    protocol.RelayStop.store(0);
    protocol.writeEvent.reset(::CreateEventW(nullptr, TRUE, TRUE, kSlideTextWriteEventName));
    protocol.readEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, kSlideTextReadEventName));
    protocol.relayExitEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, kRelayExitEventName));
    // The plug-in may still hold the events of the last channel, and an event
    // that already exists keeps whatever state the last close left it in (the
    // close sets both): force the opening state, or the new relay would wake
    // at once and send a stale text.
    if (protocol.writeEvent) ::SetEvent(protocol.writeEvent.get());
    if (protocol.readEvent) ::ResetEvent(protocol.readEvent.get());
    if (protocol.relayExitEvent) ::ResetEvent(protocol.relayExitEvent.get());

    textView.reset();
    textMapping.reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSlideTextAreaBytes,
                                           kSlideTextAreaName));
    if (!textMapping) return 0;
    textView.reset(::MapViewOfFile(textMapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, kSlideTextAreaBytes));

    return StartThread(relayThread, SlideTextRelay, this) ? 1 : 0;
}

int HostDialog::CloseSlideTextChannel() {
    ProtocolState& protocol = Protocol();
    LinkState& link = Link();

    link.abortIo.store(1);
    // Raised before the relay is woken: a round whose send slips past the
    // abort (a reader's ReadText clears abortIo) still ends the relay instead
    // of leaving it waiting for a text that never comes.
    protocol.RelayStop.store(1);
    if (protocol.writeEvent) ::SetEvent(protocol.writeEvent.get());
    if (protocol.readEvent) ::SetEvent(protocol.readEvent.get());

    if (relayThread.recorded()) {
        if (protocol.relayExitEvent) {
            ::WaitForSingleObject(protocol.relayExitEvent.get(), INFINITE);
            ::ResetEvent(protocol.relayExitEvent.get());
        }
        // The relay only returns after setting its exit event.
        relayThread.WaitAndClear();
    }

    textView.reset();
    textMapping.reset();
    protocol.relayExitEvent.reset();
    protocol.writeEvent.reset();
    protocol.readEvent.reset();

    link.writeInProgress.store(0);
    link.abortIo.store(0);
    return 1;
}

}  // namespace telora

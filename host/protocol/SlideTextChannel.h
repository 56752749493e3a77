// The slide-text channel: a named one-slot mailbox ("PPTTEXT" with the events
// "PPTEVENTWRITE" and "PPTEVENTREAD") through which the plug-in hands slide
// texts to the host, and the relay that sends each text to the handset as a
// "PPTFILE" header followed by the raw bytes. This object owns all of it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "common/Handles.h"
#include "common/PluginContract.h"
#include "common/Worker.h"
#include "host/core/HandsetChannel.h"

namespace telora {

// "PPTFILE" + the payload's byte count in decimal; the channel adds ">" and NUL.
std::wstring SlideTextHeader(size_t byteCount);

// Units of the text at the start of the area: up to the first NUL unit, and
// never more than maxUnits, whatever the writer left in the area.
size_t SlideTextUnits(const wchar_t* area, size_t maxUnits);

class SlideTextChannel {
public:
    explicit SlideTextChannel(HandsetChannel& handset) : handset_(handset) {}
    ~SlideTextChannel() { CloseSlideTextChannel(); }
    SlideTextChannel(const SlideTextChannel&) = delete;
    SlideTextChannel& operator=(const SlideTextChannel&) = delete;

    // Creates the objects and starts the relay; 1 when the relay runs, 0 when
    // the area could not be created (the events then stay until the close).
    int OpenSlideTextChannel();
    // Stops the relay and releases every object; always 1.
    int CloseSlideTextChannel();

    bool relayRecorded() const { return relay_.recorded(); }
    const Worker& relay() const { return relay_; }
    bool hasArea() const { return mapping_.valid(); }
    bool hasView() const { return view_.valid(); }

private:
    DWORD SlideTextRelay(const StopFlag& stop, HANDLE readEvent, HANDLE writeEvent);

    HandsetChannel& handset_;
    // Its stop flag is the relay's "stop after this round".
    Worker relay_;
    // Written only by the thread that opens and closes (the reader, or the
    // one tearing down, never both at once); the relay reads the view.
    UniqueHandle writeEvent_;
    UniqueHandle readEvent_;
    UniqueHandle mapping_;
    UniqueView view_;
};

}  // namespace telora

// What the command reader, the slide-text relay and the folder listing need
// of a link to a handset, whatever carries it: one handset text in, one host
// text or one slide text out, and a way to cut every transfer short. The
// serial link is one such link; nothing that talks through this knows a port.
#pragma once

#include <string>

namespace telora {

// Results of SendText and SendSlideText.
enum SendResult : int {
    kSendDone = 1,
    kSendAborted = 10,     // the abort was raised, the transfer failed, or it stalled (the link is then lost)
    kSendNoProgress = 11,  // the transfer made no progress
    kSendNoMemory = 14,
    kSendNoLink = 18,
    kSendBadArgument = 19,
};

class HandsetChannel {
public:
    virtual ~HandsetChannel() = default;

    // Waits for the handset's next message and puts its bytes into buffer,
    // which holds capacityUnits units (the caller keeps one more for the
    // terminator). The byte count; 0 when the wait was aborted or nothing
    // whole came; -1 when there is no link or it is lost. A read that
    // returns lowers the abort.
    virtual int ReadMessage(wchar_t* buffer, int capacityUnits) = 0;
    // One host message: the units of text followed by one NUL unit.
    virtual int SendText(const wchar_t* text, int units) = 0;
    // One slide text as one exchange: the header with ">" and NUL, then the
    // payload's bytes (none when byteCount is 0); nothing else goes out
    // between them. The result of the header's send: once the header is
    // out, the payload follows.
    virtual int SendSlideText(const std::wstring& header, const void* payload, int byteCount) = 0;

    // Raised: every transfer in progress ends at once and every new one
    // fails, until lowered again.
    virtual void AbortTransfers() = 0;
    virtual void ResumeTransfers() = 0;

    // The slide-text relay has started, at the "<PPT>" of the handset that
    // holds the link, or has ended with the channel. Slide texts are that
    // handset's: one that comes to hold the link later never asked for them.
    virtual void SlideTextsOpened() {}
    virtual void SlideTextsClosed() {}

    // The handset's last greeting announced "ESF": batched listings and
    // "KEMUSTOP".
    virtual bool esfCapability() const = 0;
    virtual void SetEsfCapability(bool announced) = 0;
};

}  // namespace telora

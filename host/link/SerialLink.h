// COM port set-up and the wire primitives every part of the host talks through.
// Wire text is UTF-16LE; the host ends each message with one NUL unit.
#pragma once

#include <windows.h>

#include <mutex>

#include "host/link/LinkState.h"
#include "host/link/WireText.h"

namespace telora {

// OpenPort results.
enum OpenPortResult : int {
    kPortOpened = 1,
    kPortCreateFailed = 4,
    kPortSlotInUse = 5,
    kPortCommStateFailed = 6,
    kPortCommMaskFailed = 7,
    kPortTimeoutsFailed = 8,
};

// SendText / SendPrompt results (SendBytes: 1, kSendAborted, or 0).
enum SendResult : int {
    kSendDone = 1,
    kSendAborted = 10,     // abortIo set, or WriteFile failed
    kSendNoProgress = 11,  // five zero-byte writes in a row
    kSendNoMemory = 14,
    kSendNoLink = 18,
    kSendBadArgument = 19,
};

// The one link object: the port operations, the wire primitives on the
// connected port, and the words that coordinate the threads using it.
class SerialLink {
public:
    SerialLink() = default;
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Opens and configures a port into slot, which must hold INVALID_HANDLE_VALUE.
    static int OpenPort(const wchar_t* portPath, HANDLE* slot);
    // Always 1; the caller resets its own handle variable.
    static int ClosePort(HANDLE handle);

    // Discards unread input of the connected port; -1 without a connected port number.
    int PurgeInput();

    // Primitives on the connected port (state.connectedHandle).
    // Bytes stored (whole units only), 0 when aborted or nothing queued, -1 without a port.
    int ReadText(wchar_t* buffer, int capacityUnits);
    int SendText(const wchar_t* text, int units);
    int SendPrompt(const wchar_t* text, int units);
    int SendBytes(const void* data, int byteCount);

    // Primitives on a given handle, used while probing.
    int ReadFromPort(HANDLE handle, wchar_t* buffer, int capacityUnits);
    static int WriteToPort(HANDLE handle, const wchar_t* text, int units);

    // Ends the link: closes the connected port and clears what named it.
    void Disconnect();

    LinkState state;

    // Holds the link's write side for a whole exchange (a slide text's header,
    // pause and payload): sends of other threads wait their turn, so nothing
    // lands between the parts. Every send takes the turn for itself too.
    class WriteTurn {
    public:
        explicit WriteTurn(SerialLink& link) : hold_(link.writeLock_) {}

    private:
        std::unique_lock<std::recursive_mutex> hold_;
    };
    // The port number of the established link; 0 while there is none.
    // Written by whoever establishes or ends the link.
    std::atomic<int> connectedPort{0};

private:
    std::recursive_mutex writeLock_;
};

}  // namespace telora

// COM port set-up and the wire primitives every part of the host talks through.
// Wire text is UTF-16LE; the host ends each message with one NUL unit.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>

#include "host/link/LinkState.h"
#include "host/link/PortIo.h"
#include "host/link/PortSearch.h"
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
    kSendAborted = 10,     // abortIo set, WriteFile failed, or a write stalled (the link is then lost)
    kSendNoProgress = 11,  // five zero-byte writes in a row
    kSendNoMemory = 14,
    kSendNoLink = 18,
    kSendBadArgument = 19,
};

// What a probe's read looks at between two ReadFile calls. A pending
// ReadFile cannot be cut short on every driver (Wine refuses
// CancelSynchronousIo, and neither a purge nor new time-outs end it), so a
// read that should stop does so at the next gap.
struct ReadGate {
    // Raised: the read ends.
    const Signal* stop = nullptr;
    // Probes whose last read brought bytes not yet judged. A read that brings
    // bytes counts itself in, and its caller takes it out once it has acted
    // on them; a read that has brought nothing ends while another is counted,
    // so that its probe can wait for that verdict instead of starting a
    // ReadFile that would hold the search up after a win.
    std::atomic<LONG>* hearing = nullptr;
};

// The one link object: the port operations, the wire primitives on the
// connected port, and the words that coordinate the threads using it.
class SerialLink {
public:
    SerialLink();
    // Ends a search in progress and closes every port it holds, without pauses.
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Opens and configures a port into slot, which must hold INVALID_HANDLE_VALUE.
    static int OpenPort(const wchar_t* portPath, HANDLE* slot);
    // Always 1; the caller resets its own handle variable.
    static int ClosePort(HANDLE handle);

    // What a reader about to start does with input already in the queue.
    // Once the handset has had its go-ahead ("NEXT"), what it sends is a
    // command and must be kept; before that it is stale and is dropped.
    enum class PendingInput { kDiscard, kKeep };
    // Readies the connected port for a new reader; -1 without a connected port number.
    int PurgeInput(PendingInput pending = PendingInput::kDiscard);

    // Primitives on the connected port (state.connectedHandle).
    // Waits for the next message and returns its bytes (whole units only; a
    // stray odd byte is dropped): 0 when aborted or when only an odd byte
    // came, -1 without a port or once a write to the link has stalled (the
    // link is lost).
    int ReadText(wchar_t* buffer, int capacityUnits);
    int SendText(const wchar_t* text, int units);
    int SendPrompt(const wchar_t* text, int units);
    int SendBytes(const void* data, int byteCount);

    // Primitives on a given handle, used while probing; the gate can end a
    // read between two ReadFile calls.
    int ReadFromPort(HANDLE handle, wchar_t* buffer, int capacityUnits, const ReadGate& gate = {});
    static int WriteToPort(HANDLE handle, const wchar_t* text, int units);

    // True once a write to the connected port made no progress for its
    // limit: the handset no longer reads, and the link counts as lost.
    bool linkLost() const { return linkLost_.load() != 0; }

    // The port search: all candidates probed in parallel; the winner becomes
    // the connected port (connectedPort 0 afterwards: nothing found).
    int SearchPorts() { return search_->SearchPorts(); }
    // One given port probed; 1 and the link established, or 0.
    int ConnectToPort(int portNumber) { return search_->ConnectToPort(portNumber); }
    // Ends the link and all probing state: closes the connected port and
    // every port a search still holds, and clears what named them.
    void Disconnect(DisconnectPace pace = DisconnectPace::kPaced);
    PortSearch& search() { return *search_; }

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
    enum class WriteOutcome { kDone, kAborted, kWriteFailed, kNoProgress, kNoLink, kStalled };
    static int TextSendResult(WriteOutcome outcome);
    WriteOutcome WriteToConnectedPort(const BYTE* data, size_t size);
    int SendTextWithTail(const wchar_t* text, int units, const wchar_t* tail, size_t tailUnits);
    // Reads until `wanted` bytes, an abort, a failure or five empty reads.
    DWORD ReadLoop(HANDLE port, BYTE* bytes, DWORD wanted, const TransferEvent& done, const ReadGate& gate = {});
    // Drops unread input.
    void PurgeReceive(HANDLE port);
    // Waits until the first `wanted` bytes of a message are in buffer; false
    // when aborted first.
    bool AwaitBytes(HANDLE port, BYTE* buffer, DWORD wanted, DWORD* have);
    // The receive queue once it has stayed unchanged for a moment, or at
    // once when it holds `enough` bytes.
    DWORD SettledQueue(HANDLE port, DWORD enough);

    std::recursive_mutex writeLock_;
    TransferEvent writeDone_;  // used under writeLock_
    TransferEvent readDone_;   // used by the one reader of the connected port
    std::atomic<LONG> linkLost_{0};  // set by a stalled write, cleared when the link ends
    // Last: its destructor stops probes that use the members above.
    std::unique_ptr<PortSearch> search_;
};

}  // namespace telora

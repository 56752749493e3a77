// COM port set-up and the wire primitives every part of the host talks through.
// Wire text is UTF-16LE; the host ends each message with one NUL unit.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>

#include "common/Signal.h"
#include "host/core/HandsetChannel.h"
#include "host/link/ConnectedPort.h"
#include "host/link/LinkState.h"
#include "host/link/PortIo.h"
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

// SendText / SendPrompt results: SendResult (SendBytes: 1, kSendAborted, or 0).

// What a probe's read watches besides its port.
struct ReadGate {
    // Raised: the read ends at once, a pending transfer included.
    const Signal* stop = nullptr;
    // Probes whose last read brought bytes not yet judged. A read that brings
    // bytes counts itself in, and its caller takes it out once it has acted
    // on them; a read that has brought nothing ends while another is counted,
    // so that its probe can wait for that verdict instead of starting a
    // ReadFile that would hold the search up after a win.
    std::atomic<LONG>* hearing = nullptr;
};

// The serial link to the handset: the port operations, the wire primitives
// on the port it has adopted, and the words that coordinate the threads
// using it. It is the handset channel of a Bluetooth or cable handset.
class SerialLink : public HandsetChannel {
public:
    SerialLink() = default;
    // Closes the adopted port.
    ~SerialLink() override = default;
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Opens and configures a port into slot, which must hold INVALID_HANDLE_VALUE.
    static int OpenPort(const wchar_t* portPath, HANDLE* slot);
    // Always 1; the caller resets its own handle variable.
    static int ClosePort(HANDLE handle);

    // The port becomes the link's, with the capability its greeting
    // announced; false (and the port closed) while the link holds one.
    bool Adopt(ConnectedPort port);
    // The link's port back to the caller (to close, with whatever pause
    // the stack needs); the link has none afterwards. Only once nothing
    // reads or writes it any more.
    ConnectedPort Release();
    // COM<n> of the adopted port; 0 while there is none.
    int portNumber() const;
    bool connected() const { return IsOpen(transferPort_.load()); }

    // What a reader about to start does with input already in the queue.
    // Once the handset has had its go-ahead ("NEXT"), what it sends is a
    // command and must be kept; before that it is stale and is dropped.
    enum class PendingInput { kDiscard, kKeep };
    // Readies the adopted port for a new reader; -1 without one.
    int PurgeInput(PendingInput pending = PendingInput::kDiscard);
    // The answer to a greeting that a probe held back for the user's
    // confirmation: five "NEXT" without terminator on the adopted port.
    void AnswerHeldGreeting();

    // Primitives on the adopted port.
    // Waits for the next message and returns its bytes (whole units only; a
    // stray odd byte is dropped): 0 when aborted or when only an odd byte
    // came, -1 without a port or once a write to the link has stalled (the
    // link is lost).
    int ReadText(wchar_t* buffer, int capacityUnits);
    int SendText(const wchar_t* text, int units) override;
    int SendPrompt(const wchar_t* text, int units);
    int SendBytes(const void* data, int byteCount);

    // The handset channel.
    int ReadMessage(wchar_t* buffer, int capacityUnits) override { return ReadText(buffer, capacityUnits); }
    int SendSlideText(const std::wstring& header, const void* payload, int byteCount) override;
    void AbortTransfers() override { state.abortIo.store(1); }
    void ResumeTransfers() override { state.abortIo.store(0); }
    bool esfCapability() const override { return state.EsfCapability.load() != 0; }
    void SetEsfCapability(bool announced) override { state.EsfCapability.store(announced ? 1 : 0); }

    // Primitives on a given handle, used while probing; the gate can end a
    // read at once.
    static int ReadFromPort(HANDLE handle, wchar_t* buffer, int capacityUnits, const ReadGate& gate = {});
    static int WriteToPort(HANDLE handle, const wchar_t* text, int units);

    // True once a write to the adopted port made no progress for its
    // limit: the handset no longer reads, and the link counts as lost.
    bool linkLost() const { return linkLost_.load() != 0; }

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

private:
    enum class WriteOutcome { kDone, kAborted, kWriteFailed, kNoProgress, kNoLink, kStalled };
    static bool IsOpen(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    static int TextSendResult(WriteOutcome outcome);
    WriteOutcome WriteToConnectedPort(const BYTE* data, size_t size);
    int SendTextWithTail(const wchar_t* text, int units, const wchar_t* tail, size_t tailUnits);
    // Drops unread input.
    static void PurgeReceive(HANDLE port);
    // Waits until the first `wanted` bytes of a message are in buffer; false
    // when aborted first.
    bool AwaitBytes(HANDLE port, BYTE* buffer, DWORD wanted, DWORD* have);
    // The receive queue once it has stayed unchanged for a moment, or at
    // once when it holds `enough` bytes.
    static DWORD SettledQueue(HANDLE port, DWORD enough);

    mutable std::mutex portLock_;
    ConnectedPort port_;  // under portLock_; written by Adopt and Release
    // The handle of port_ for the transfers, which run without the lock:
    // written by Adopt and Release only, which happen while nothing transfers.
    std::atomic<HANDLE> transferPort_{INVALID_HANDLE_VALUE};

    std::recursive_mutex writeLock_;
    TransferEvent writeDone_;  // used under writeLock_
    TransferEvent readDone_;   // used by the one reader of the adopted port
    std::atomic<LONG> linkLost_{0};  // set by a stalled write, cleared when a port is adopted or released
};

}  // namespace telora

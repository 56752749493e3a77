#include "host/link/SerialLink.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/Handles.h"
#include "host/core/AppMessages.h"
#include "host/link/PortIo.h"
#include "res/StringIds.h"

namespace telora {

namespace {

constexpr DWORD kBaudRate = 115200;
constexpr DWORD kDriverQueueBytes = 16384;
constexpr DWORD kReadIntervalMs = 50;
constexpr DWORD kReadPerByteMs = 1;
constexpr DWORD kReadConstantMs = 100;

// Between a slide text's header and its payload, so the handset is ready
// for raw bytes.
constexpr DWORD kPayloadDelayMs = 100;

constexpr DWORD kPartialWriteSleepMs = 100;
constexpr DWORD kZeroTransferSleepMs = 5;
constexpr DWORD kWriterBusySleepMs = 5;
constexpr int kZeroTransferLimit = 5;

// Writes go out in pieces of this size, each of which must move within the
// stall limit: a handset that stops reading while the link stays up makes a
// write fail instead of hanging its thread (and every thread that waits for it).
constexpr DWORD kWriteChunkBytes = 4096;
constexpr DWORD kWriteStallMs = 5000;

// A message arrives in pieces on some links; the reader takes it once the
// receive queue has stayed unchanged this long, so one read is one message.
constexpr DWORD kSettleQuietMs = 5;
constexpr DWORD kSettleStepMs = 1;
constexpr DWORD kSettleLimitMs = 200;
// The longest pause between two bytes of one message (the link's own read
// interval time-out).
constexpr DWORD kUnitGapMs = 50;

// While a link stands only the receive queue is purged: on a virtual port the
// transmit queue still holds bytes the handset has not taken yet, and
// discarding them drops whole messages sent back to back.
constexpr DWORD kLinkPurge = PURGE_RXCLEAR;
// Opening and closing start and end with both queues empty.
constexpr DWORD kFullPurge = PURGE_TXCLEAR | PURGE_RXCLEAR;

bool IsPort(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

// Reads until `wanted` bytes, an abort (the link's, or the probe's gate), a
// failed read or five empty reads in a row. The position advances by the
// bytes read, for the same reason as in the write loop.
DWORD ReadLoop(HANDLE port, BYTE* bytes, DWORD wanted, const TransferEvent& done, const Signal* abort,
               const ReadGate& gate = {}) {
    const Signal* cut = abort ? abort : gate.stop;
    DWORD total = 0;
    int zeroReads = 0;
    while (total < wanted) {
        if (abort != nullptr && abort->raised()) break;
        if (gate.stop != nullptr && gate.stop->raised()) break;
        if (gate.hearing != nullptr && total == 0 && gate.hearing->load() > 0) break;
        DWORD got = 0;
        const IoResult result =
            ReadPort(port, bytes + total, wanted - total, &got, done, cut ? cut->event() : nullptr, INFINITE);
        if (gate.hearing != nullptr && total == 0 && got > 0) gate.hearing->fetch_add(1);
        total += got;
        if (result == IoResult::kFailed || result == IoResult::kAborted) break;
        if (got == 0) {
            ::Sleep(kZeroTransferSleepMs);
            if (++zeroReads >= kZeroTransferLimit) break;
        } else {
            zeroReads = 0;
        }
    }
    return total;
}

void ShowNoLinkToRead() {
    // The reader ends after this; it must not wait for the click.
    NotifyUser({nullptr, IDS_NO_LINK_TO_READ, IDS_APP_TITLE, MB_OK});
}

// Holds writeInProgress at 1 for the life of one text send, so a waiting
// reader does not wake into the middle of it, and drops it on every way out.
class WriteInProgressScope {
public:
    explicit WriteInProgressScope(LinkState& state) : state_(state) { state_.writeInProgress.store(1); }
    ~WriteInProgressScope() { state_.writeInProgress.store(0); }
    WriteInProgressScope(const WriteInProgressScope&) = delete;
    WriteInProgressScope& operator=(const WriteInProgressScope&) = delete;

private:
    LinkState& state_;
};


}  // namespace

int SerialLink::OpenPort(const wchar_t* portPath, HANDLE* slot) {
    // No slot to fill counts as an occupied one: nothing is opened that
    // nobody could close.
    if (slot == nullptr || *slot != INVALID_HANDLE_VALUE) return kPortSlotInUse;
    if (portPath == nullptr) return kPortCreateFailed;

    // Overlapped, so that every transfer can be waited for together with the
    // link's abort and a write can be given up when it stops moving.
    UniqueHandle port(::CreateFileW(portPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr));
    if (!port) return kPortCreateFailed;

    // Scratch structures live on this call's stack: probes open ports on
    // many threads at once.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(port.get(), &dcb);
    dcb.BaudRate = kBaudRate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    if (!::SetCommState(port.get(), &dcb)) {
        ClosePort(port.release());
        return kPortCommStateFailed;
    }
    if (!::SetCommMask(port.get(), EV_RXCHAR)) {
        ClosePort(port.release());
        return kPortCommMaskFailed;
    }
    ::SetupComm(port.get(), kDriverQueueBytes, kDriverQueueBytes);

    COMMTIMEOUTS timeouts{};
    ::GetCommTimeouts(port.get(), &timeouts);
    timeouts.ReadIntervalTimeout = kReadIntervalMs;
    timeouts.ReadTotalTimeoutMultiplier = kReadPerByteMs;
    timeouts.ReadTotalTimeoutConstant = kReadConstantMs;
    // The port's own writes never time out; the link bounds them itself.
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!::SetCommTimeouts(port.get(), &timeouts)) {
        ClosePort(port.release());
        return kPortTimeoutsFailed;
    }

    ::PurgeComm(port.get(), kFullPurge);
    *slot = port.release();
    return kPortOpened;
}

int SerialLink::ClosePort(HANDLE handle) {
    if (IsPort(handle)) {
        ::SetCommMask(handle, 0);
        ::PurgeComm(handle, kFullPurge);
        ::CloseHandle(handle);
    }
    return 1;
}

int SerialLink::TextSendResult(WriteOutcome outcome) {
    switch (outcome) {
        case WriteOutcome::kDone: return kSendDone;
        case WriteOutcome::kAborted: return kSendAborted;
        case WriteOutcome::kWriteFailed: return kSendAborted;
        case WriteOutcome::kNoProgress: return kSendNoProgress;
        case WriteOutcome::kNoLink: return kSendNoLink;
        case WriteOutcome::kStalled: return kSendAborted;
    }
    return kSendAborted;
}

void SerialLink::PurgeReceive(HANDLE port) { ::PurgeComm(port, kLinkPurge); }

int SerialLink::PurgeInput(PendingInput pending) {
    const HANDLE port = transferPort_.load();
    if (!IsPort(port)) return -1;
    if (pending == PendingInput::kDiscard) PurgeReceive(port);
    // A new reader starts on a link that is not known to be lost.
    linkLost_.store(0);
    return 1;
}

// The position advances by the bytes the driver actually took, so a partial
// write that splits a UTF-16 unit neither repeats nor drops a byte.
SerialLink::WriteOutcome SerialLink::WriteToConnectedPort(const BYTE* data, size_t size) {
    size_t sent = 0;
    int zeroWrites = 0;
    // Input the reader has not taken yet stays: a handset may send its next
    // command while a slide text or a listing goes out to it, and a command
    // thrown away here would be a key press the presenter made for nothing.
    while (sent < size) {
        const HANDLE port = transferPort_.load();
        if (!IsPort(port)) return WriteOutcome::kNoLink;
        if (state.abortIo.raised()) return WriteOutcome::kAborted;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - sent, kWriteChunkBytes));
        DWORD written = 0;
        const IoResult result =
            WritePort(port, data + sent, chunk, &written, writeDone_, state.abortIo.event(), kWriteStallMs);
        if (result == IoResult::kAborted) return WriteOutcome::kAborted;
        if (result == IoResult::kFailed) return WriteOutcome::kWriteFailed;
        if (result == IoResult::kStalled) {
            linkLost_.store(1);
            return WriteOutcome::kStalled;
        }
        if (written == 0) {
            ::Sleep(kZeroTransferSleepMs);
            if (++zeroWrites >= kZeroTransferLimit) return WriteOutcome::kNoProgress;
            continue;
        }
        zeroWrites = 0;
        sent += written;
        if (sent < size && written < chunk) ::Sleep(kPartialWriteSleepMs);
    }
    return WriteOutcome::kDone;
}

// Sends units of text followed by the given tail units (">" and/or NUL) from
// a private copy, so the caller's text may change as soon as the call returns.
int SerialLink::SendTextWithTail(const wchar_t* text, int units, const wchar_t* tail, size_t tailUnits) {
    if (text == nullptr || units <= 0) return kSendBadArgument;
    if (!IsPort(transferPort_.load())) return kSendNoLink;

    const size_t totalUnits = static_cast<size_t>(units) + tailUnits;
    const size_t totalBytes = totalUnits * sizeof(wchar_t);
    UniqueHeapBlock copy(::HeapAlloc(::GetProcessHeap(), 0, totalBytes));
    if (!copy) return kSendNoMemory;
    auto* message = static_cast<wchar_t*>(copy.get());
    std::memcpy(message, text, static_cast<size_t>(units) * sizeof(wchar_t));
    std::memcpy(message + units, tail, tailUnits * sizeof(wchar_t));

    WriteTurn turn(*this);
    WriteInProgressScope busy(state);
    return TextSendResult(WriteToConnectedPort(static_cast<const BYTE*>(copy.get()), totalBytes));
}

bool SerialLink::AwaitBytes(HANDLE port, BYTE* buffer, DWORD wanted, DWORD* have) {
    while (*have < wanted) {
        if (state.abortIo.raised()) return false;
        // The handset answers what the host says: a reader that waits out a
        // send takes the answer whole instead of a first piece of it.
        while (state.writeInProgress.load() != 0 && !state.abortIo.raised()) ::Sleep(kWriterBusySleepMs);
        if (state.abortIo.raised()) return false;
        // One byte: the read ends the moment the first byte arrives, and at
        // the latest after the port's own time-out (then it is asked again).
        DWORD got = 0;
        const IoResult result = ReadPort(port, buffer + *have, 1, &got, readDone_, state.abortIo.event(), INFINITE);
        *have += got;
        if (result == IoResult::kAborted) return false;
        if (result == IoResult::kFailed) {
            // A port that fails its reads (a vanished device) is asked again
            // after a pause, as an empty queue would be.
            if (state.abortIo.WaitFor(kSettleLimitMs)) return false;
        }
        // Only an odd byte came and nothing after it within one time-out.
        if (got == 0 && *have > 0) return true;
    }
    return true;
}

DWORD SerialLink::SettledQueue(HANDLE port, DWORD enough) {
    DWORD queued = QueuedInput(port);
    DWORD quietFor = 0;
    // A backlog that fills the buffer is read at once: waiting for quiet
    // there would only slow the reader down to the settle time per read.
    for (DWORD waited = 0; quietFor < kSettleQuietMs && waited < kSettleLimitMs && queued < enough;
         waited += kSettleStepMs) {
        ::Sleep(kSettleStepMs);
        const DWORD now = QueuedInput(port);
        quietFor = now == queued ? quietFor + kSettleStepMs : 0;
        queued = now;
    }
    return queued;
}

int SerialLink::ReadText(wchar_t* buffer, int capacityUnits) {
    if (buffer == nullptr || capacityUnits <= 0) return -1;
    const HANDLE port = transferPort_.load();
    if (!IsPort(port)) {
        ShowNoLinkToRead();
        return -1;
    }
    if (linkLost()) return -1;

    auto* bytes = reinterpret_cast<BYTE*>(buffer);
    DWORD have = 0;
    // A byte without a partner within the port's time-out belongs to no
    // message: it is dropped, or every later message would be read one byte
    // off and the handset never understood again.
    if (!AwaitBytes(port, bytes, 2, &have) || have < 2) {
        state.abortIo.store(0);
        return 0;
    }

    const DWORD capacityBytes = static_cast<DWORD>(capacityUnits) * 2;
    DWORD available = have + SettledQueue(port, capacityBytes - have);
    // A message ends on a whole unit; an odd count means its last byte is
    // still on its way, for up to the link's gap between two bytes.
    if (available % 2 != 0 && available <= capacityBytes && !state.abortIo.raised()) {
        for (DWORD waited = 0; waited < kUnitGapMs && have + QueuedInput(port) == available; waited += kSettleStepMs) {
            ::Sleep(kSettleStepMs);
        }
        available = have + SettledQueue(port, capacityBytes - have);
    }
    const DWORD wanted = std::min<DWORD>(capacityBytes, available / 2 * 2);
    DWORD total = have;
    if (wanted > have) total += ReadLoop(port, bytes + have, wanted - have, readDone_, &state.abortIo);
    if (!IsPort(transferPort_.load())) {
        ShowNoLinkToRead();
        return -1;
    }
    // The odd byte that ended a message whole in the buffer is dropped with it.
    if (available % 2 != 0 && available <= capacityBytes && total == wanted) {
        BYTE stray = 0;
        ReadLoop(port, &stray, 1, readDone_, &state.abortIo);
    }
    state.abortIo.store(0);
    // An abort can cut the read inside a unit; half a unit is no text.
    return static_cast<int>(total - total % 2);
}

int SerialLink::SendText(const wchar_t* text, int units) {
    static const wchar_t kTail[] = {L'\0'};
    return SendTextWithTail(text, units, kTail, 1);
}

int SerialLink::SendPrompt(const wchar_t* text, int units) {
    static const wchar_t kTail[] = {L'>', L'\0'};
    return SendTextWithTail(text, units, kTail, 2);
}

int SerialLink::SendBytes(const void* data, int byteCount) {
    if (data == nullptr || byteCount <= 0) return 0;
    if (!IsPort(transferPort_.load())) return 0;
    WriteTurn turn(*this);
    const WriteOutcome outcome = WriteToConnectedPort(static_cast<const BYTE*>(data), static_cast<size_t>(byteCount));
    if (outcome == WriteOutcome::kDone) return 1;
    if (outcome == WriteOutcome::kAborted || outcome == WriteOutcome::kStalled) return kSendAborted;
    return 0;
}

int SerialLink::ReadFromPort(HANDLE handle, wchar_t* buffer, int capacityUnits, const ReadGate& gate) {
    if (!IsPort(handle) || buffer == nullptr || capacityUnits <= 0) return 0;
    // Probes read on many threads at once, each with an event of its own.
    const TransferEvent done;
    return static_cast<int>(
        ReadLoop(handle, reinterpret_cast<BYTE*>(buffer), static_cast<DWORD>(capacityUnits) * 2, done, nullptr, gate));
}

int SerialLink::WriteToPort(HANDLE handle, const wchar_t* text, int units) {
    if (!IsPort(handle) || text == nullptr || units <= 0) return 0;
    DWORD written = 0;
    const TransferEvent done;
    WritePort(handle, text, static_cast<DWORD>(units) * 2, &written, done, nullptr, kWriteStallMs);
    return static_cast<int>(written);
}

int SerialLink::SendSlideText(const std::wstring& header, const void* payload, int byteCount) {
    // Header, pause and payload are one exchange: a keep-alive, a listing
    // batch or a reply landing in the pause would be taken by the handset as
    // the payload. Once the header is out the payload follows, even when the
    // channel is closed meanwhile, or the handset would wait for bytes that
    // never come.
    WriteTurn turn(*this);
    const int result = SendPrompt(header.c_str(), static_cast<int>(header.size()));
    if (result != kSendDone || byteCount <= 0) return result;
    // The handset readies itself for raw bytes after the header.
    ::Sleep(kPayloadDelayMs);
    SendBytes(payload, byteCount);
    return result;
}

bool SerialLink::Adopt(ConnectedPort port) {
    std::lock_guard<std::mutex> hold(portLock_);
    if (port_ || !port) return false;
    port_ = std::move(port);
    state.EsfCapability.store(port_.greetedWithEsf() ? 1 : 0);
    linkLost_.store(0);
    transferPort_.store(port_.handle());
    return true;
}

ConnectedPort SerialLink::Release() {
    std::lock_guard<std::mutex> hold(portLock_);
    transferPort_.store(INVALID_HANDLE_VALUE);
    linkLost_.store(0);
    return std::move(port_);
}

int SerialLink::portNumber() const {
    std::lock_guard<std::mutex> hold(portLock_);
    return port_.number();
}

void SerialLink::AnswerHeldGreeting() {
    // In the write turn: nothing else may land between or inside the five.
    WriteTurn turn(*this);
    const HANDLE port = transferPort_.load();
    for (int i = 0; i < 5; ++i) WriteToPort(port, L"NEXT", 4);
}

}  // namespace telora

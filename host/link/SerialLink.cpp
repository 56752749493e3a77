#include "host/link/SerialLink.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/Handles.h"
#include "host/core/AppMessages.h"
#include "res/StringIds.h"

namespace telora {

namespace {

constexpr DWORD kBaudRate = 115200;
constexpr DWORD kDriverQueueBytes = 16384;
constexpr DWORD kReadIntervalMs = 50;
constexpr DWORD kReadPerByteMs = 1;
constexpr DWORD kReadConstantMs = 100;

constexpr DWORD kEmptyPollSleepMs = 100;
constexpr DWORD kPartialWriteSleepMs = 100;
constexpr DWORD kZeroTransferSleepMs = 5;
constexpr DWORD kWriterBusySleepMs = 5;
constexpr int kZeroTransferLimit = 5;

// While a link stands only the receive queue is purged: on a virtual port the
// transmit queue still holds bytes the handset has not taken yet, and
// discarding them drops whole messages sent back to back.
constexpr DWORD kLinkPurge = PURGE_RXCLEAR;
// Opening and closing start and end with both queues empty.
constexpr DWORD kFullPurge = PURGE_TXCLEAR | PURGE_RXCLEAR;

bool IsPort(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

void ShowNoLinkToRead() {
    ShowAppMessage({nullptr, IDS_NO_LINK_TO_READ, IDS_APP_TITLE, MB_OK});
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

enum class WriteOutcome { kDone, kAborted, kWriteFailed, kNoProgress, kNoLink };

// The write loop shared by every send on the connected port. The position
// advances by the bytes the driver actually took, so a partial write that
// splits a UTF-16 unit neither repeats nor drops a byte.
WriteOutcome WriteToConnectedPort(LinkState& state, const BYTE* data, size_t size) {
    size_t sent = 0;
    int zeroWrites = 0;
    while (sent < size) {
        const HANDLE port = state.connectedHandle.load();
        if (!IsPort(port)) return WriteOutcome::kNoLink;
        if (state.abortIo.load() != 0) return WriteOutcome::kAborted;
        ::PurgeComm(port, kLinkPurge);
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - sent, MAXDWORD));
        DWORD written = 0;
        if (!::WriteFile(port, data + sent, chunk, &written, nullptr)) return WriteOutcome::kWriteFailed;
        if (written == 0) {
            ::Sleep(kZeroTransferSleepMs);
            if (++zeroWrites >= kZeroTransferLimit) return WriteOutcome::kNoProgress;
            continue;
        }
        zeroWrites = 0;
        sent += written;
        if (sent < size) ::Sleep(kPartialWriteSleepMs);
    }
    return WriteOutcome::kDone;
}

int TextSendResult(WriteOutcome outcome) {
    switch (outcome) {
        case WriteOutcome::kDone: return kSendDone;
        case WriteOutcome::kAborted: return kSendAborted;
        case WriteOutcome::kWriteFailed: return kSendAborted;
        case WriteOutcome::kNoProgress: return kSendNoProgress;
        case WriteOutcome::kNoLink: return kSendNoLink;
    }
    return kSendAborted;
}

// Sends units of text followed by the given tail units (">" and/or NUL) from
// a private copy, so the caller's text may change as soon as the call returns.
int SendTextWithTail(LinkState& state, const wchar_t* text, int units, const wchar_t* tail, size_t tailUnits) {
    if (text == nullptr || units <= 0) return kSendBadArgument;
    if (!IsPort(state.connectedHandle.load())) return kSendNoLink;

    const size_t totalUnits = static_cast<size_t>(units) + tailUnits;
    const size_t totalBytes = totalUnits * sizeof(wchar_t);
    UniqueHeapBlock copy(::HeapAlloc(::GetProcessHeap(), 0, totalBytes));
    if (!copy) return kSendNoMemory;
    auto* message = static_cast<wchar_t*>(copy.get());
    std::memcpy(message, text, static_cast<size_t>(units) * sizeof(wchar_t));
    std::memcpy(message + units, tail, tailUnits * sizeof(wchar_t));

    WriteInProgressScope busy(state);
    return TextSendResult(WriteToConnectedPort(state, static_cast<const BYTE*>(copy.get()), totalBytes));
}

// The read loop shared by the reader and the probes: reads until `wanted`
// bytes, an abort (abortIo, or the probe's gate), a failed ReadFile or five
// empty reads in a row. The port is asked for before every ReadFile, so a
// teardown ends the loop at once (portLost). The position advances by the
// bytes read, for the same reason as in the write loop.
template <typename PortSource>
DWORD ReadLoop(const LinkState& state, PortSource portSource, BYTE* bytes, DWORD wanted, bool* portLost,
               const ReadGate& gate = {}) {
    DWORD total = 0;
    int zeroReads = 0;
    while (total < wanted) {
        if (state.abortIo.load() != 0) break;
        if (gate.stop != nullptr && gate.stop->raised()) break;
        if (gate.hearing != nullptr && total == 0 && gate.hearing->load() > 0) break;
        const HANDLE port = portSource();
        if (!IsPort(port)) {
            *portLost = true;
            break;
        }
        DWORD got = 0;
        if (!::ReadFile(port, bytes + total, wanted - total, &got, nullptr)) break;
        if (gate.hearing != nullptr && total == 0 && got > 0) gate.hearing->fetch_add(1);
        total += got;
        if (got == 0) {
            ::Sleep(kZeroTransferSleepMs);
            if (++zeroReads >= kZeroTransferLimit) break;
        } else {
            zeroReads = 0;
        }
    }
    return total;
}

// Waits until the connected port has input queued or abortIo is set; returns
// the queued byte count (0 when aborted).
DWORD WaitForQueuedInput(const LinkState& state) {
    const auto aborted = [&state] { return state.abortIo.load() != 0; };
    for (;;) {
        if (aborted()) return 0;
        while (state.writeInProgress.load() != 0 && !aborted()) ::Sleep(kWriterBusySleepMs);
        DWORD errors = 0;
        COMSTAT status{};
        if (::ClearCommError(state.connectedHandle.load(), &errors, &status) && status.cbInQue != 0) {
            return status.cbInQue;
        }
        if (aborted()) return 0;
        ::Sleep(kEmptyPollSleepMs);
    }
}

}  // namespace

int SerialLink::OpenPort(const wchar_t* portPath, HANDLE* slot) {
    // No slot to fill counts as an occupied one: nothing is opened that
    // nobody could close.
    if (slot == nullptr || *slot != INVALID_HANDLE_VALUE) return kPortSlotInUse;
    if (portPath == nullptr) return kPortCreateFailed;

    UniqueHandle port(::CreateFileW(portPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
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
    // Writes block until the driver has taken the bytes; they never time out.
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

int SerialLink::PurgeInput() {
    if (connectedPort.load() == 0) return -1;
    const HANDLE port = state.connectedHandle.load();
    if (IsPort(port)) ::PurgeComm(port, kLinkPurge);
    return 1;
}

int SerialLink::ReadText(wchar_t* buffer, int capacityUnits) {
    if (buffer == nullptr || capacityUnits <= 0) return -1;
    if (!IsPort(state.connectedHandle.load())) {
        ShowNoLinkToRead();
        return -1;
    }

    const DWORD queued = WaitForQueuedInput(state);
    // Only whole units already queued: a lone odd byte waits for its partner.
    const DWORD units = std::min<DWORD>(static_cast<DWORD>(capacityUnits), queued / 2);
    if (units == 0) {
        // A lone byte stays queued, and the reader calls again at once: pause
        // as an empty poll does, or it spins at full speed (clearing every
        // abort as it goes) until the byte's partner arrives.
        if (queued != 0 && state.abortIo.load() == 0) ::Sleep(kEmptyPollSleepMs);
        state.abortIo.store(0);
        return 0;
    }

    bool portLost = false;
    const auto connected = [this] { return state.connectedHandle.load(); };
    const DWORD total = ReadLoop(state, connected, reinterpret_cast<BYTE*>(buffer), units * 2, &portLost);
    if (portLost) {
        ShowNoLinkToRead();
        return -1;
    }
    state.abortIo.store(0);
    return static_cast<int>(total);
}

int SerialLink::SendText(const wchar_t* text, int units) {
    static const wchar_t kTail[] = {L'\0'};
    WriteTurn turn(*this);
    return SendTextWithTail(state, text, units, kTail, 1);
}

int SerialLink::SendPrompt(const wchar_t* text, int units) {
    static const wchar_t kTail[] = {L'>', L'\0'};
    WriteTurn turn(*this);
    return SendTextWithTail(state, text, units, kTail, 2);
}

int SerialLink::SendBytes(const void* data, int byteCount) {
    if (data == nullptr || byteCount <= 0) return 0;
    if (!IsPort(state.connectedHandle.load())) return 0;
    WriteTurn turn(*this);
    const WriteOutcome outcome =
        WriteToConnectedPort(state, static_cast<const BYTE*>(data), static_cast<size_t>(byteCount));
    if (outcome == WriteOutcome::kDone) return 1;
    if (outcome == WriteOutcome::kAborted) return kSendAborted;
    return 0;
}

int SerialLink::ReadFromPort(HANDLE handle, wchar_t* buffer, int capacityUnits, const ReadGate& gate) {
    if (!IsPort(handle) || buffer == nullptr || capacityUnits <= 0) return 0;
    bool portLost = false;
    const auto givenPort = [handle] { return handle; };
    return static_cast<int>(ReadLoop(state, givenPort, reinterpret_cast<BYTE*>(buffer),
                                     static_cast<DWORD>(capacityUnits) * 2, &portLost, gate));
}

int SerialLink::WriteToPort(HANDLE handle, const wchar_t* text, int units) {
    if (!IsPort(handle) || text == nullptr || units <= 0) return 0;
    DWORD written = 0;
    if (!::WriteFile(handle, text, static_cast<DWORD>(units) * 2, &written, nullptr)) return 0;
    return static_cast<int>(written);
}

SerialLink::SerialLink() : search_(std::make_unique<PortSearch>(*this)) {}

SerialLink::~SerialLink() { search_.reset(); }

}  // namespace telora

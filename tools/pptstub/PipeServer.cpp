/*
 * Serves one pipe instance as a state machine driven by the UI thread's message loop. Start
 * creates a manual-reset event and the pipe, and Listen posts an overlapped connect. Each time the
 * event is signalled, OnSignalled collects the finished operation and moves Connecting to Reading
 * to Writing and back to Reading. A request is gathered across partial reads, handed whole to the
 * handler, and its reply is written back; any failure disconnects and listens again. Only one
 * operation is outstanding at a time: overlapped_, buffer_ and event_ are shared by all of them,
 * and pending_ tells Cancel and OnSignalled whether one must be collected.
 */
#include "tools/pptstub/PipeServer.h"

namespace telora::pptstub {
namespace {

// The pipe's output and input buffer sizes, passed to CreateNamedPipeW.
constexpr DWORD kBufferSize = 64 * 1024;
// A request that grows past this drops its client rather than reaching the handler.
constexpr size_t kMaxRequest = 64 * 1024;

}  // namespace

PipeServer::PipeServer(std::wstring name, Handler handler) : name_(std::move(name)), handler_(std::move(handler)) {}

PipeServer::~PipeServer() { Cancel(); }

void PipeServer::Cancel() {
    if (pipe_ && pending_) {
        ::CancelIoEx(pipe_.get(), &overlapped_);
        // The buffer and the OVERLAPPED must outlive the cancelled operation.
        DWORD ignored = 0;
        ::GetOverlappedResult(pipe_.get(), &overlapped_, &ignored, TRUE);
    }
    // With pipe_ reset, WaitHandle returns null from here on.
    pending_ = false;
    pipe_.reset();
}

bool PipeServer::Start() {
    // Manual-reset, so the event stays signalled until an operation or ResetEvent clears it;
    // SetEvent below relies on that to make the loop call back.
    event_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event_) return false;
    // A single instance in message mode: while one client is served, another gets ERROR_PIPE_BUSY,
    // which Transact waits out.
    pipe_.reset(::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, kBufferSize, kBufferSize,
                                   0, nullptr));
    if (!pipe_) return false;
    return Listen();
}

bool PipeServer::Listen() {
    state_ = State::Connecting;
    // Cleared so that a partial request or old reply from a dropped client never reaches the next
    // one.
    request_.clear();
    reply_.clear();
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    ::ResetEvent(event_.get());
    if (::ConnectNamedPipe(pipe_.get(), &overlapped_)) {
        pending_ = true;
        return true;
    }
    switch (::GetLastError()) {
        case ERROR_IO_PENDING:
            pending_ = true;
            return true;
        case ERROR_PIPE_CONNECTED:
            // The client came between creation and connect: no operation is pending.
            pending_ = false;
            ::SetEvent(event_.get());
            return true;
        default:
            // The pipe is closed and the server stops; nothing restarts it after this.
            pending_ = false;
            pipe_.reset();
            return false;
    }
}

void PipeServer::Restart() {
    if (!pipe_) return;
    ::DisconnectNamedPipe(pipe_.get());
    // If Listen fails, pipe_ is gone and WaitHandle turns null.
    Listen();
}

void PipeServer::BeginRead() {
    state_ = State::Reading;
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    // The byte count is left null because the operation is overlapped; OnSignalled gets it from
    // GetOverlappedResult.
    if (::ReadFile(pipe_.get(), buffer_, sizeof buffer_, nullptr, &overlapped_) ||
        ::GetLastError() == ERROR_IO_PENDING) {
        pending_ = true;
        return;
    }
    if (::GetLastError() == ERROR_MORE_DATA) {
        // Finished at once with part of a message; make sure the loop comes back for it.
        pending_ = true;
        ::SetEvent(event_.get());
        return;
    }
    // Any other error means the client is gone.
    pending_ = false;
    Restart();
}

void PipeServer::BeginWrite() {
    state_ = State::Writing;
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    if (::WriteFile(pipe_.get(), reply_.data(), static_cast<DWORD>(reply_.size()), nullptr, &overlapped_) ||
        ::GetLastError() == ERROR_IO_PENDING) {
        pending_ = true;
        return;
    }
    pending_ = false;
    Restart();
}

void PipeServer::OnSignalled() {
    if (!pipe_) return;
    DWORD bytes = 0;
    bool done = true;
    DWORD error = ERROR_SUCCESS;
    // pending_ is false only after ERROR_PIPE_CONNECTED. done stays true and bytes 0, so
    // Connecting goes straight to BeginRead.
    if (pending_) {
        done = ::GetOverlappedResult(pipe_.get(), &overlapped_, &bytes, FALSE) != FALSE;
        if (!done) error = ::GetLastError();
        // The event fired before the operation ended; wait for the next signal.
        if (error == ERROR_IO_INCOMPLETE) return;
        pending_ = false;
    }
    switch (state_) {
        case State::Connecting:
            if (!done) return Restart();
            return BeginRead();
        case State::Reading:
            // ERROR_MORE_DATA means the message exceeds buffer_ and bytes holds the part read so
            // far. A 10000-byte message takes three reads: 4096, 4096 and 1808.
            if (!done && error != ERROR_MORE_DATA) return Restart();  // the client has gone
            request_.append(buffer_, bytes);
            // Checked after each piece: a 70000-byte request is dropped on the read that carries
            // it past 65536.
            if (request_.size() > kMaxRequest) return Restart();
            if (!done) return BeginRead();  // the rest of the message
            // The handler runs synchronously on this thread, so the loop waits for it.
            reply_ = handler_(request_);
            request_.clear();
            return BeginWrite();
        // A failed write drops the client and listens again.
        case State::Writing:
            if (!done) return Restart();
            // The client may send another request, or close its end.
            return BeginRead();
    }
}

}  // namespace telora::pptstub

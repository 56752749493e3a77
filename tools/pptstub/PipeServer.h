// One named-pipe endpoint served from the UI thread's message loop: all its
// I/O is overlapped, so a slow or vanished client never blocks the windows
// or the automation calls.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "common/Handles.h"

namespace telora::pptstub {

class PipeServer {
public:
    // Gets a request message, returns the reply message.
    using Handler = std::function<std::string(const std::string& request)>;

    PipeServer(std::wstring name, Handler handler);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    bool Start();
    // Signalled when the pipe needs attention; null when the server stopped.
    HANDLE WaitHandle() const { return pipe_ ? event_.get() : nullptr; }
    void OnSignalled();

private:
    enum class State { Connecting, Reading, Writing };

    bool Listen();
    void BeginRead();
    void BeginWrite();
    void Restart();
    void Cancel();

    std::wstring name_;
    Handler handler_;
    UniqueHandle pipe_;
    UniqueHandle event_;
    OVERLAPPED overlapped_{};
    State state_ = State::Connecting;
    bool pending_ = false;
    char buffer_[4096];
    std::string request_;
    std::string reply_;
};

}  // namespace telora::pptstub

#include "tools/pptstub/PptStubClient.h"

#include <cstdio>

#include "common/Handles.h"
#include "tools/process/ChildProcess.h"

namespace telora::pptstub {
namespace {

// timeoutMs bounds only the wait to connect; the write and the read that follow are plain blocking
// calls.
std::optional<std::string> Transact(const std::string& request, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    UniqueHandle pipe;
    for (;;) {
        pipe.reset(::CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (pipe) break;
        const DWORD error = ::GetLastError();
        const ULONGLONG now = ::GetTickCount64();
        // The deadline is checked before each retry, so a timeout of 0 still makes one attempt.
        if (now >= deadline) return std::nullopt;
        // Busy: another client is being served. Missing: none runs (or not yet).
        if (error == ERROR_PIPE_BUSY) {
            ::WaitNamedPipeW(kPipeName, static_cast<DWORD>(deadline - now));
        } else if (error == ERROR_FILE_NOT_FOUND) {
            return std::nullopt;
        } else {
            ::Sleep(10);
        }
    }
    // Reading in message mode makes ReadFile report ERROR_MORE_DATA for a reply longer than the
    // buffer, and the loop below gathers the rest.
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) return std::nullopt;
    DWORD written = 0;
    if (!::WriteFile(pipe.get(), request.data(), static_cast<DWORD>(request.size()), &written, nullptr)) {
        return std::nullopt;
    }
    std::string reply;
    char buffer[4096];
    for (;;) {
        DWORD read = 0;
        const BOOL ok = ::ReadFile(pipe.get(), buffer, sizeof buffer, &read, nullptr);
        // Appended before ok is tested, because a read ending in ERROR_MORE_DATA still carries
        // data.
        reply.append(buffer, read);
        if (ok) return reply;
        if (::GetLastError() != ERROR_MORE_DATA) return std::nullopt;
    }
}

}  // namespace

std::wstring StubProgramPath() { return ProgramFolder() + L"\\" + kProgramName; }

bool RegisterStub(const std::wstring& frameClass, const std::wstring& program) {
    // True only when RunToEnd returns 0.
    return RunToEnd(L"\"" + program + L"\" /regserver /frameclass " + frameClass, 10000) == 0;
}

bool UnregisterStub(const std::wstring& program) {
    return RunToEnd(L"\"" + program + L"\" /unregserver", 10000) == 0;
}

bool LaunchStub(const std::wstring& arguments, DWORD timeoutMs, const std::wstring& program) {
    ChildProcess stub;
    // Under load Wine now and then fails to bring a new process up (the
    // child dies while it maps itself); that is the bed's, not the test's.
    bool started = false;
    // Up to three attempts, each failure printed to stderr with its error code.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = stub.Start(L"\"" + program + L"\" " + arguments);
        if (!started) std::fwprintf(stderr, L"the stand-in did not start (error %lu)\n", ::GetLastError());
    }
    if (!started) return false;
    // It lives on after this call, as PowerPoint does.
    stub.Detach();
    PptStubClient client;
    return client.WaitForStatus([](const StubStatus&) { return true; }, timeoutMs).has_value();
}

bool WriteDeckFile(const std::wstring& path, const std::string& utf8Text) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    if (!file) return false;
    DWORD written = 0;
    // CREATE_ALWAYS replaces any existing file; the result is true only when every byte was
    // written.
    return ::WriteFile(file.get(), utf8Text.data(), static_cast<DWORD>(utf8Text.size()), &written, nullptr) &&
           written == utf8Text.size();
}

std::optional<StubReply> PptStubClient::Request(const StubRequest& request) const {
    // The request goes out as UTF-8 and the reply is turned back into wide text before parsing.
    const auto reply = Transact(ToUtf8(FormatRequest(request)), timeoutMs_);
    if (!reply) return std::nullopt;
    return ParseReply(FromUtf8(*reply));
}

std::optional<StubStatus> PptStubClient::Status() const {
    const auto reply = Request({L"status", L""});
    if (!reply) return std::nullopt;
    return StatusFromReply(*reply);
}

std::optional<std::vector<KeyRecord>> PptStubClient::Keys() const {
    const auto reply = Request({L"keys", L""});
    if (!reply) return std::nullopt;
    return KeysFromReply(*reply);
}

bool PptStubClient::Simple(const StubRequest& request, std::wstring* error) const {
    const auto reply = Request(request);
    if (!reply) {
        if (error) *error = L"the stand-in does not answer";
        return false;
    }
    if (!reply->ok && error) *error = reply->error;
    return reply->ok;
}

bool PptStubClient::ClearKeys() const { return Simple({L"clear-keys", L""}, nullptr); }

bool PptStubClient::OpenDeck(const std::wstring& path, std::wstring* error) const {
    return Simple({L"open", path}, error);
}

bool PptStubClient::CloseActive(std::wstring* error) const { return Simple({L"close", L""}, error); }

bool PptStubClient::Activate(const std::wstring& name, std::wstring* error) const {
    return Simple({L"activate", name}, error);
}

bool PptStubClient::StartShow(int firstSlide, std::wstring* error) const {
    return Simple({L"start-show", std::to_wstring(firstSlide)}, error);
}

bool PptStubClient::StartCustomShow(const std::wstring& name, const std::vector<int>& slides,
                                    std::wstring* error) const {
    std::wstring argument = name;
    // The name is followed by the slide numbers separated by blanks: "mine" with {3, 1} becomes
    // "mine 3 1".
    for (const int slide : slides) argument += L" " + std::to_wstring(slide);
    return Simple({L"custom-show", argument}, error);
}

bool PptStubClient::EndShow(std::wstring* error) const { return Simple({L"end-show", L""}, error); }

bool PptStubClient::Retitle(int slide, const std::wstring& title, std::wstring* error) const {
    // The slide number comes first and the rest is the title, which may hold blanks: "2 New
    // title".
    return Simple({L"retitle", std::to_wstring(slide) + L" " + title}, error);
}

bool PptStubClient::MoveSlide(int from, int to, std::wstring* error) const {
    return Simple({L"move", std::to_wstring(from) + L" " + std::to_wstring(to)}, error);
}

bool PptStubClient::BusyFor(DWORD milliseconds) const {
    return Simple({L"busy", std::to_wstring(milliseconds)}, nullptr);
}

bool PptStubClient::BusyAfter(const std::wstring& member, DWORD milliseconds) const {
    return Simple({L"busy-after", member + L" " + std::to_wstring(milliseconds)}, nullptr);
}

bool PptStubClient::SetExportTime(DWORD milliseconds) const {
    return Simple({L"export-time", std::to_wstring(milliseconds)}, nullptr);
}

std::optional<StubStatus> PptStubClient::WaitForStatus(const std::function<bool(const StubStatus&)>& condition,
                                                       DWORD timeoutMs) const {
    // The condition is tested before the deadline, so at least one poll happens and an answer at
    // the last moment still counts.
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        auto status = Status();
        if (status && condition(*status)) return status;
        if (::GetTickCount64() >= deadline) return std::nullopt;
        ::Sleep(20);
    }
}

std::optional<std::vector<KeyRecord>> PptStubClient::WaitForKeys(size_t count, DWORD timeoutMs) const {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        auto keys = Keys();
        // Succeeds as soon as the count is reached or passed; the returned list may hold more than
        // count records.
        if (keys && keys->size() >= count) return keys;
        if (::GetTickCount64() >= deadline) return std::nullopt;
        ::Sleep(20);
    }
}

bool PptStubClient::Vanish(DWORD timeoutMs) const {
    const auto status = Status();
    if (!status) return false;
    // The handle is opened before the vanish request, so there is something to wait on once the
    // process ends.
    UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, status->processId));
    if (!process || !Simple({L"vanish", L""}, nullptr)) return false;
    // True only when the process ends within timeoutMs.
    return ::WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
}

bool PptStubClient::Shutdown(DWORD timeoutMs) const {
    DWORD processId = 0;
    const auto status = Status();
    if (status) {
        processId = status->processId;
    } else if (HWND host = ::FindWindowW(kHostWindowClass, nullptr)) {
        // Running but not answering: found by its window, it is ended all the same.
        ::GetWindowThreadProcessId(host, &processId);
    }
    // No status and no host window: nothing runs, which counts as success.
    if (processId == 0) return true;
    UniqueHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId));
    if (status) Request({L"quit", L""});
    // Without a process handle, success is judged by whether the pipe has stopped answering.
    if (!process) return !Status().has_value();
    if (::WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.get(), 1);
        // After TerminateProcess it gets another 5 s to end before the call gives up.
        if (::WaitForSingleObject(process.get(), 5000) != WAIT_OBJECT_0) return false;
    }
    return true;
}

}  // namespace telora::pptstub

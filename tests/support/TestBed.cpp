#include "tests/support/TestBed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <utility>

namespace telora::testing {

std::vector<ComPair> ComPairs() {
    std::vector<ComPair> pairs;
    const char* text = std::getenv("TELORA_COM_PAIRS");
    std::istringstream in(text ? text : "");
    std::string item;
    while (in >> item) {
        ComPair pair{};
        if (std::sscanf(item.c_str(), "%d:%d", &pair.a, &pair.b) == 2) pairs.push_back(pair);
    }
    return pairs;
}

ComPair FirstComPair() {
    auto pairs = ComPairs();
    if (pairs.empty()) {
        ADD_FAILURE() << "TELORA_COM_PAIRS names no null-modem cable; run the tests through tools/testbed/test.sh";
        return {0, 0};
    }
    return pairs.front();
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    const auto slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}

struct MessageRecorder::State {
    mutable std::mutex lock;
    std::vector<AppMessage> messages;
};

MessageRecorder::MessageRecorder() : state_(new State) {
    SetMessagePresenter([state = state_](const AppMessage& message) {
        std::lock_guard<std::mutex> hold(state->lock);
        state->messages.push_back(message);
        return IDOK;
    });
}

MessageRecorder::~MessageRecorder() {
    SetMessagePresenter(nullptr);
    delete state_;
}

std::vector<AppMessage> MessageRecorder::Messages() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->messages;
}

ChildProcess::~ChildProcess() { Kill(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)), id_(std::exchange(other.id_, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Kill();
        process_ = std::exchange(other.process_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

bool ChildProcess::Start(const std::wstring& commandLine, bool newConsole) {
    Kill();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring line = commandLine;
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                          newConsole ? CREATE_NEW_CONSOLE : 0, nullptr, nullptr, &startup, &info)) {
        return false;
    }
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
    return true;
}

bool ChildProcess::WaitForExit(DWORD milliseconds, DWORD* exitCode) {
    if (!process_) return true;
    if (::WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) return false;
    if (exitCode) ::GetExitCodeProcess(process_, exitCode);
    return true;
}

void ChildProcess::Kill() {
    if (!process_) return;
    if (::WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, 5000);
    }
    ::CloseHandle(process_);
    process_ = nullptr;
    id_ = 0;
}

}  // namespace telora::testing

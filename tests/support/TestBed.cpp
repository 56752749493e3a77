/*
 * Picks the test's cable from the environment, captures the host's messages instead of showing
 * them, and runs console programs with their output captured. MessageRecorder installs a presenter
 * when it is constructed and removes it when it is destroyed. The presenter's lambda holds a copy
 * of the state pointer, appends each message under the mutex, and answers IDOK.
 */
#include "tests/support/TestBed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "common/Handles.h"
#include "tests/support/SearchBed.h"

namespace telora::tests {

std::vector<ComPair> ComPairs() { return ComPairsOf("TELORA_COM_PAIRS"); }

ComPair TestCable() {
    const auto pairs = ComPairs();
    const char* chosen = std::getenv("TELORA_CABLE");
    // An unset or empty TELORA_CABLE picks cable 0, "1" picks the second pair, and text that is
    // not a number parses as 0.
    const size_t index = chosen && *chosen ? static_cast<size_t>(std::strtoul(chosen, nullptr, 10)) : 0;
    if (index >= pairs.size()) {
        ADD_FAILURE() << "the bed has no cable " << index << " (TELORA_COM_PAIRS names " << pairs.size()
                      << "); run the tests through tools/testbed/test.sh";
        return {0, 0};
    }
    return pairs[index];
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
    // Removed before the delete, because the presenter's lambda uses state_.
    SetMessagePresenter(nullptr);
    delete state_;
}

std::vector<AppMessage> MessageRecorder::WaitForMessages(size_t count, DWORD timeoutMs) const {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        auto messages = Messages();
        // Polls every 10 ms and returns fewer than count messages once the deadline has passed.
        if (messages.size() >= count || ::GetTickCount64() >= deadline) return messages;
        ::Sleep(10);
    }
}

std::vector<AppMessage> MessageRecorder::Messages() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->messages;
}

bool RunCapturingOutput(const std::wstring& commandLine, const std::wstring& inputPath, DWORD timeoutMs,
                        DWORD& exitCode, std::string& output) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    ChildProcess::Options options;
    options.inputFile = inputPath;
    // One output file per process, named after its ID.
    options.outputFile = std::wstring(temp) + L"telora-output-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";

    bool ended = false;
    {
        ChildProcess child;
        if (!child.Start(commandLine, options)) return false;
        ended = child.WaitForExit(timeoutMs, &exitCode);
    }

    output.clear();
    UniqueHandle reader(::CreateFileW(options.outputFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    char buffer[4096];
    DWORD got = 0;
    while (reader && ::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        output.append(buffer, got);
    }
    // The reader is closed before DeleteFileW so that the file is not held open.
    reader.reset();
    ::DeleteFileW(options.outputFile.c_str());
    return ended;
}

}  // namespace telora::tests

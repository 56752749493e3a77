// HandsetSim: plays the handset on one end of a serial cable, so that Telora
// can be driven without a phone: by a person typing commands, by a script, or
// by the tests. Every message from the host is printed as "< ..." when it
// arrives; every command sent is printed as "> ...".
//
//   HandsetSim --port N [--esf] [--greet] [--greet-for ms] [--script FILE] [--timeout ms]
//
// Exit code: 0 when every expect passed, 1 when one failed, 2 for a usage,
// port or script error.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cwchar>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "tools/handset/HandsetPort.h"
#include "tools/handset/HandsetProtocol.h"
#include "tools/handset/SimCommand.h"

using namespace telora;
using namespace telora::handset;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitExpectFailed = 1;
constexpr int kExitUsage = 2;

// ParseSimCommand receives this as the time for an expect or wait that names none; --timeout
// replaces it.
constexpr DWORD kDefaultTimeoutMs = 5000;
// The host throws away unread input whenever it writes, and joins whatever
// arrived within one of its polls into one text: leave it room between
// commands, and let its answers finish before sending the next one.
constexpr DWORD kMinGapBetweenSendsMs = 250;
// The silence needed since the host's last byte, measured from lastReceiveTick, before Send may
// write.
constexpr DWORD kQuietBeforeSendMs = 150;
// Caps WaitForQuiet, so a host that keeps talking delays a send by at most 3 s.
constexpr DWORD kMaxPacingMs = 3000;
// How long a greet command waits for NEXT before reporting that none came; the run goes on either
// way.
constexpr DWORD kGreetAnswerMs = 2000;
constexpr DWORD kConnectRetryMs = 1500;
constexpr DWORD kConnectLimitMs = 20000;

// The first conversion call measures and the second fills a string of exactly that size; empty
// input returns early because a zero length is rejected by the API.
std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

std::wstring FromUtf8(const std::string& bytes) {
    if (bytes.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    return text;
}

// Whole lines to stdout from any thread; UTF-8 when stdout is a file or pipe.
class Output {
public:
    // GetConsoleMode succeeds only on a console handle, which is how a console is told apart from
    // a file or pipe.
    Output() : handle_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
        DWORD mode = 0;
        console_ = ::GetConsoleMode(handle_, &mode) != 0;
    }

    void Line(const std::wstring& text) {
        // The lock keeps lines written by the listener thread and the main thread from
        // interleaving.
        std::lock_guard<std::mutex> hold(lock_);
        const std::wstring line = text + L"\n";
        DWORD written = 0;
        // A console takes UTF-16 directly; redirected output is converted to UTF-8 and flushed
        // after each line so a reader sees it at once.
        if (console_) {
            ::WriteConsoleW(handle_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        } else {
            const std::string bytes = ToUtf8(line);
            ::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            ::FlushFileBuffers(handle_);
        }
    }

private:
    std::mutex lock_;
    HANDLE handle_;
    bool console_ = false;
};

Output& Out() {
    // Built on first use; C++ guarantees a single initialisation even when threads reach it
    // together.
    static Output output;
    return output;
}

// Lines from the console, a pipe or a file given as stdin.
class StdinLines {
public:
    StdinLines() : handle_(::GetStdHandle(STD_INPUT_HANDLE)) {
        DWORD mode = 0;
        console_ = ::GetConsoleMode(handle_, &mode) != 0;
    }

    bool interactive() const { return console_; }

    bool Next(std::wstring& line) {
        return console_ ? NextFromConsole(line) : NextFromBytes(line);
    }

private:
    bool NextFromConsole(std::wstring& line) {
        line.clear();
        wchar_t buffer[512];
        for (;;) {
            DWORD got = 0;
            // A failed or empty read ends input, still returning a partial line if one was
            // gathered; the line keeps its CR LF as typed.
            if (!::ReadConsoleW(handle_, buffer, 512, &got, nullptr) || got == 0) return !line.empty();
            line.append(buffer, got);
            // Keeps reading until a chunk ends in a newline, for lines longer than 512 units.
            if (line.back() == L'\n') return true;
        }
    }

    bool NextFromBytes(std::wstring& line) {
        for (;;) {
            // Lines are cut at LF only; a CR before it stays in the line handed to FromUtf8.
            const auto end = pending_.find('\n');
            if (end != std::string::npos) {
                line = FromUtf8(pending_.substr(0, end));
                pending_.erase(0, end + 1);
                return true;
            }
            char buffer[512];
            DWORD got = 0;
            // At end of input a last line without a newline is still returned once; the next call
            // then reports the end.
            if (!::ReadFile(handle_, buffer, sizeof buffer, &got, nullptr) || got == 0) {
                if (pending_.empty()) return false;
                line = FromUtf8(pending_);
                pending_.clear();
                return true;
            }
            pending_.append(buffer, got);
        }
    }

    HANDLE handle_;
    bool console_ = false;
    std::string pending_;
};

bool ReadScriptLines(const std::wstring& path, std::vector<std::wstring>& lines) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return false;
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    // A UTF-8 byte order mark is dropped so it does not become part of the first line.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::size_t start = 0;
    // Because the loop runs while start <= size, a file ending in a newline yields a final empty
    // line, and an empty file yields one empty line.
    while (start <= bytes.size()) {
        const auto end = bytes.find('\n', start);
        lines.push_back(FromUtf8(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

// The host's messages that no expect or wait has taken yet.
class Inbox {
public:
    void Push(HostMessage message) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            unread_.push_back(std::move(message));
        }
        // Notifying after the lock is released lets a woken waiter take the lock without blocking
        // again.
        arrived_.notify_all();
    }

    void Clear() {
        std::lock_guard<std::mutex> hold(lock_);
        unread_.clear();
    }

    // Takes the oldest message, waiting up to timeoutMs for one.
    bool Take(DWORD timeoutMs, HostMessage& message) {
        std::unique_lock<std::mutex> hold(lock_);
        // The predicate form handles spurious wake-ups and returns false only when time ran out
        // with nothing unread.
        if (!arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return !unread_.empty(); })) {
            return false;
        }
        message = std::move(unread_.front());
        unread_.pop_front();
        return true;
    }

    // Waits until a message that satisfies match is among the unread ones,
    // without taking it.
    bool Await(const std::function<bool(const HostMessage&)>& match, DWORD timeoutMs) {
        std::unique_lock<std::mutex> hold(lock_);
        // Every unread message is rechecked on each arrival; a match may sit behind others, and
        // all of them stay unread.
        return arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& message : unread_) {
                if (match(message)) return true;
            }
            return false;
        });
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<HostMessage> unread_;
};

bool IsNext(const HostMessage& message) { return message.kind == HostMessageKind::Next; }

// Prints and files every message the host sends until asked to stop.
class Listener {
public:
    Listener(HandsetPort& port, Inbox& inbox) : port_(port), inbox_(inbox) {}
    ~Listener() { Stop(); }

    bool Start() {
        // Run receives this object, so the listener must outlive the thread; the destructor's Stop
        // ensures that.
        thread_.reset(::CreateThread(nullptr, 0, &Listener::Run, this, 0, nullptr));
        return thread_.valid();
    }

    void Stop() {
        if (!thread_) return;
        // The thread sees the flag once its current Next(50) returns, and Stop blocks until it has
        // exited.
        stop_ = 1;
        ::WaitForSingleObject(thread_.get(), INFINITE);
        thread_.reset();
    }

private:
    static DWORD WINAPI Run(void* self) {
        auto& listener = *static_cast<Listener*>(self);
        while (!listener.stop_) {
            // Once started, this thread is the only caller of the port's receiving methods. Each
            // message is printed before it is filed, so the printed order follows arrival.
            if (auto message = listener.port_.Next(50)) {
                Out().Line(L"< " + Describe(*message));
                listener.inbox_.Push(std::move(*message));
            }
        }
        return 0;
    }

    HandsetPort& port_;
    Inbox& inbox_;
    UniqueHandle thread_;
    std::atomic<LONG> stop_{0};
};

struct Options {
    int port = 0;
    bool esf = false;
    bool greet = false;
    // How long --greet keeps greeting: a host that searches in the
    // background answers only once its user has pressed connect.
    DWORD greetForMs = kConnectLimitMs;
    std::wstring script;
    DWORD timeoutMs = kDefaultTimeoutMs;
};

class Simulator {
public:
    Simulator(const Options& options, HandsetPort& port, Inbox& inbox)
        : options_(options), port_(port), inbox_(inbox) {}

    // Greets until the host answers, for --greet.
    bool Connect() {
        // Each round sends one greeting and gives the host 1.5 s to answer; sending again waits
        // for the host to fall quiet first.
        const ULONGLONG deadline = ::GetTickCount64() + options_.greetForMs;
        while (::GetTickCount64() < deadline) {
            if (!Send(GreetingText(DefaultCapabilities()))) return false;
            if (inbox_.Await(IsNext, kConnectRetryMs)) {
                // Lets the rest of the host's answer arrive before the first script or typed
                // command is sent.
                WaitForQuiet();
                return true;
            }
        }
        Out().Line(L"! the host did not answer the greeting");
        return false;
    }

    // Runs one line; false when the run should end (quit, or a failure in a script).
    bool Run(const std::wstring& line, bool stopOnFailure) {
        const SimCommand command = ParseSimCommand(line, options_.timeoutMs);
        switch (command.verb) {
            case SimVerb::Nothing:
                return true;
            case SimVerb::Invalid:
                Out().Line(L"! " + command.error);
                // In a script a bad line ends the run with the usage code; interactively it is
                // only reported and the session continues.
                if (stopOnFailure) exitCode_ = kExitUsage;
                return !stopOnFailure;
            case SimVerb::Help:
                Out().Line(SimCommandHelp());
                return true;
            case SimVerb::Quit:
                return false;
            case SimVerb::Sleep:
                ::Sleep(command.milliseconds);
                return true;
            case SimVerb::Greet: {
                const auto capabilities =
                    command.explicitCapabilities ? command.capabilities : DefaultCapabilities();
                if (!Send(GreetingText(capabilities))) return Failed(L"! the greeting could not be sent", true);
                // A missing answer is only reported; it is not counted as a failed expect.
                if (!inbox_.Await(IsNext, kGreetAnswerMs)) Out().Line(L"! no answer to the greeting yet");
                return true;
            }
            case SimVerb::Send:
                // A send failure ends both scripts and interactive sessions, because Failed is
                // given true here.
                if (!Send(command.text)) return Failed(L"! could not send " + command.text, true);
                return true;
            case SimVerb::Expect: {
                HostMessage message;
                // Takes exactly the next unread message, so the expect fails when any other
                // message arrives first, even if the wanted one follows.
                if (!inbox_.Take(command.milliseconds, message)) {
                    return Failed(L"! expect " + command.text + L": nothing within " +
                                      std::to_wstring(command.milliseconds) + L" ms",
                                  stopOnFailure);
                }
                const std::wstring got = Describe(message);
                if (!MatchesPattern(got, command.text)) {
                    return Failed(L"! expect " + command.text + L": got " + got, stopOnFailure);
                }
                return true;
            }
            case SimVerb::Wait: {
                // Discards messages until one matches; unlike expect, not seeing one is reported
                // but leaves the exit code alone.
                const ULONGLONG deadline = ::GetTickCount64() + command.milliseconds;
                HostMessage message;
                for (;;) {
                    const ULONGLONG now = ::GetTickCount64();
                    if (now >= deadline || !inbox_.Take(static_cast<DWORD>(deadline - now), message)) {
                        Out().Line(L"! wait " + command.text + L": not seen within " +
                                   std::to_wstring(command.milliseconds) + L" ms");
                        return true;
                    }
                    if (MatchesPattern(Describe(message), command.text)) return true;
                }
            }
        }
        return true;
    }

    int exitCode() const { return exitCode_; }

private:
    std::vector<std::wstring> DefaultCapabilities() const {
        return options_.esf ? std::vector<std::wstring>{L"ESF"} : std::vector<std::wstring>{};
    }

    // Only the first failure sets the code, and a usage code set earlier is kept; returns false to
    // end the run when stop is set.
    bool Failed(const std::wstring& why, bool stop) {
        Out().Line(why);
        if (exitCode_ == kExitOk) exitCode_ = kExitExpectFailed;
        return !stop;
    }

    // Both must hold: 250 ms since the previous send and 150 ms since the last byte received.
    // Example: sent at 0 ms, last byte at 200 ms, it returns at 350 ms; after 3 s it stops
    // waiting.
    void WaitForQuiet() {
        const ULONGLONG deadline = ::GetTickCount64() + kMaxPacingMs;
        while (::GetTickCount64() < deadline) {
            const ULONGLONG now = ::GetTickCount64();
            const bool gapDone = now >= lastSend_ + kMinGapBetweenSendsMs;
            const bool quiet = now >= port_.lastReceiveTick() + kQuietBeforeSendMs;
            if (gapDone && quiet) return;
            ::Sleep(10);
        }
    }

    bool Send(const std::wstring& text) {
        WaitForQuiet();
        // What came before this command has been printed; an expect that
        // follows looks at the answer to this one.
        inbox_.Clear();
        Out().Line(L"> " + text);
        // Stamped before the write, so the next gap is measured from the start of this send.
        lastSend_ = ::GetTickCount64();
        return port_.SendCommand(text);
    }

    const Options& options_;
    HandsetPort& port_;
    Inbox& inbox_;
    ULONGLONG lastSend_ = 0;
    int exitCode_ = kExitOk;
};

void PrintUsage() {
    Out().Line(L"usage: HandsetSim --port N [--esf] [--greet] [--greet-for ms] [--script FILE] [--timeout ms]\n"
               L"  --port N      the COM port of the handset's end of the cable\n"
               L"  --esf         greet with the ESF capability (batched folder listings)\n"
               L"  --greet       greet at start until the host answers\n"
               L"  --greet-for ms  how long --greet keeps greeting (20000)\n"
               L"  --script FILE run the commands of FILE instead of reading them from stdin\n"
               L"  --timeout ms  default time-out of expect and wait (5000)");
    Out().Line(SimCommandHelp());
}

// Rejects empty text, trailing characters and values above 0x7FFFFFFF: "12ms" fails, "1500" gives
// 1500.
bool ParseNumber(const wchar_t* text, DWORD& value) {
    if (!text || !*text) return false;
    wchar_t* end = nullptr;
    const unsigned long number = std::wcstoul(text, &end, 10);
    if (*end != L'\0' || number > 0x7FFFFFFFul) return false;
    value = static_cast<DWORD>(number);
    return true;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        // An option whose value is missing or unparsable falls to the final branch and makes the
        // whole command line invalid.
        const wchar_t* value = i + 1 < argc ? argv[i + 1] : nullptr;
        DWORD number = 0;
        if (arg == L"--port" && ParseNumber(value, number) && number > 0) {
            options.port = static_cast<int>(number);
            ++i;
        } else if (arg == L"--timeout" && ParseNumber(value, number)) {
            options.timeoutMs = number;
            ++i;
        } else if (arg == L"--greet-for" && ParseNumber(value, number)) {
            options.greetForMs = number;
            ++i;
        } else if (arg == L"--script" && value) {
            options.script = value;
            ++i;
        } else if (arg == L"--esf") {
            options.esf = true;
        } else if (arg == L"--greet") {
            options.greet = true;
        } else {
            return false;
        }
    }
    // --port is the only required option.
    return options.port > 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage();
        return kExitUsage;
    }

    std::vector<std::wstring> scriptLines;
    // The script is read before the port is opened, so an unreadable file fails without touching
    // the port.
    if (!options.script.empty() && !ReadScriptLines(options.script, scriptLines)) {
        Out().Line(L"! cannot read the script " + options.script);
        return kExitUsage;
    }

    HandsetPort port;
    if (!port.Open(options.port)) {
        Out().Line(L"! cannot open COM" + std::to_wstring(options.port) + L" (error " +
                   std::to_wstring(port.lastError()) + L")");
        return kExitUsage;
    }

    Inbox inbox;
    // The listener runs before any greeting because Connect and every expect wait on the inbox it
    // fills.
    Listener listener(port, inbox);
    if (!listener.Start()) {
        Out().Line(L"! cannot start the receiving thread");
        return kExitUsage;
    }
    Simulator simulator(options, port, inbox);

    int exitCode = kExitOk;
    // Without --greet the run counts as connected; with it, a script is not run against a host
    // that never answered, but an interactive session still starts.
    const bool connected = !options.greet || simulator.Connect();
    if (!connected && !options.script.empty()) {
        exitCode = kExitExpectFailed;
    } else if (!options.script.empty()) {
        for (const auto& line : scriptLines) {
            if (!simulator.Run(line, true)) break;
        }
        exitCode = simulator.exitCode();
    } else {
        StdinLines input;
        if (input.interactive()) Out().Line(L"HandsetSim on COM" + std::to_wstring(options.port) + L"; type help");
        std::wstring line;
        // Interactive failures never end this loop; it stops at quit or end of input, and the exit
        // code still records failed expects.
        while (input.Next(line) && simulator.Run(line, false)) {
        }
        exitCode = simulator.exitCode();
    }

    // Give answers still on their way a moment to be printed.
    ::Sleep(100);
    // Stops the receiving thread while the port and inbox it uses still exist.
    listener.Stop();
    return exitCode;
}

// The phone's pointer as the presenter's finger drives it: Telora.exe with
// "--port" on a cable no handset greets on and "--phone-port", paired over
// loopback, a slide show window of PowerPoint's class standing in for the
// show (this program's own, 800x600 at the screen's corner), this program
// as the phone, and as the plug-in whose manifest names the PowerPoint it
// follows: this program. Measures a POST /api/pointer until Telora's
// pointer window stands at the new place, the moves a second carried with one
// request in flight as the page sends them, how soon the pointer hides
// after the phone's last request, a hide request, the phone's stream's end
// and the show's end, and the processor time of an idle linked phone before
// the pointer was ever used and after it was (hidden again). Judges nothing.
//
//   BenchPointer [--rounds N] [--seconds N] [--idle-seconds N]
#include <windows.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "common/OwnerOnlyObjects.h"
#include "common/PluginContract.h"
#include "bench/BenchTelora.h"
#include "tests/support/PhoneHttp.h"

using namespace telora;
using namespace telora::bench;

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr int kPhonePort = 18850;
constexpr DWORD kWaitMs = 15000;
constexpr int kShowWidth = 800;
constexpr int kShowHeight = 600;
constexpr wchar_t kShowClass[] = L"screenClass";
constexpr wchar_t kPointerClass[] = L"TeloraPointer";
constexpr int kHideRounds = 10;

int Fail(const wchar_t* what) { return bench::Fail(L"BenchPointer", what); }

std::string Host() { return tests::LoopbackHost(kPhonePort); }

// The show's window on a thread of its own that dispatches its messages.
class StandInShow {
public:
    StandInShow() {
        UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        thread_ = std::thread([this, &ready] {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = &::DefWindowProcW;
            windowClass.hInstance = ::GetModuleHandleW(nullptr);
            windowClass.lpszClassName = kShowClass;
            windowClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
            ::RegisterClassW(&windowClass);
            window_ = ::CreateWindowExW(0, kShowClass, L"Slide Show", WS_POPUP | WS_VISIBLE, 0, 0, kShowWidth,
                                        kShowHeight, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
            threadId_ = ::GetCurrentThreadId();
            ::SetEvent(ready.get());
            MSG message;
            while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
            ::DestroyWindow(window_);
        });
        ::WaitForSingleObject(ready.get(), kWaitMs);
    }
    ~StandInShow() {
        ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    bool up() const { return window_ != nullptr; }

private:
    std::thread thread_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
};

// The plug-in's manifest as it names the PowerPoint it follows: this
// program, whose window plays the show (the pointer is drawn over no other).
class FollowedHere {
public:
    FollowedHere()
        : mapping_(CreateOwnerOnlyMapping(kSlidePicturesName, static_cast<DWORD>(kSlidePicturesBytes))),
          changed_(CreateOwnerOnlyEvent(kSlidePicturesChangedEventName, false, false)) {
        if (mapping_) view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_WRITE, 0, 0, kSlidePicturesBytes));
        if (!view_ || !changed_) return;
        auto* manifest = static_cast<SlidePictureManifest*>(view_.get());
        manifest->powerPointProcess = ::GetCurrentProcessId();
        manifest->change = 2;
        ::SetEvent(changed_.get());
    }
    bool up() const { return view_ && changed_; }

private:
    UniqueHandle mapping_;
    UniqueView view_;
    UniqueHandle changed_;
};

// The pointer's centre while it is shown.
std::optional<POINT> PointerCentre() {
    const HWND pointer = ::FindWindowW(kPointerClass, nullptr);
    RECT area{};
    if (!pointer || !::IsWindowVisible(pointer) || !::GetWindowRect(pointer, &area)) return std::nullopt;
    return POINT{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
}

// Waits for the pointer to stand at the spot (or, with none, to be hidden);
// the time it was seen so, 0 when it was not within the wait.
LONGLONG PointerSeen(std::optional<POINT> spot, DWORD waitMs = 2000) {
    const LONGLONG start = Now();
    while (Milliseconds(Now() - start) < waitMs) {
        const std::optional<POINT> centre = PointerCentre();
        if (!spot ? !centre : centre && centre->x == spot->x && centre->y == spot->y) return Now();
    }
    return 0;
}

// The fractions that land on a pixel of the show: its middle.
std::string Body(const POINT& spot) {
    char body[80];
    std::snprintf(body, sizeof body, "{\"x\":%.6f,\"y\":%.6f}", (spot.x + 0.5) / kShowWidth,
                  (spot.y + 0.5) / kShowHeight);
    return body;
}

POINT RandomSpot() { return {std::rand() % kShowWidth, std::rand() % kShowHeight}; }

// The page's connection: its requests one after another on one kept-alive socket.
class PhonePage {
public:
    explicit PhonePage(std::string token) : token_(std::move(token)), socket_(io_) {}
    // The answer's status, 0 when none came.
    unsigned Post(const std::string& target, const std::string& body) {
        if (!socket_.is_open()) {
            if (!tests::ConnectLoopback(socket_, kPhonePort)) return 0;
            tests::SetReceiveTimeout(socket_, kWaitMs);
        }
        http::request<http::string_body> request{http::verb::post, target, 11};
        request.set(http::field::host, Host());
        request.set(http::field::authorization, "Bearer " + token_);
        request.set(http::field::content_type, "application/json");
        request.keep_alive(true);
        request.body() = body;
        request.prepare_payload();
        beast::error_code error;
        http::write(socket_, request, error);
        http::response<http::string_body> response;
        if (!error) http::read(socket_, buffer_, response, error);
        if (error || !response.keep_alive()) socket_.close(error);
        return error ? 0 : response.result_int();
    }
    unsigned Point(const POINT& spot) { return Post("/api/pointer", Body(spot)); }

private:
    std::string token_;
    net::io_context io_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
};

// The phone's event stream, which links it; read only up to the link.
class EventStream {
public:
    EventStream() : socket_(io_) {}
    bool Open(const std::string& token) {
        if (!tests::ConnectLoopback(socket_, kPhonePort)) return false;
        tests::SetReceiveTimeout(socket_, kWaitMs);
        beast::error_code error;
        net::write(socket_,
                   net::buffer("GET /api/events HTTP/1.1\r\nHost: " + Host() + "\r\nAuthorization: Bearer " + token +
                               "\r\n\r\n"),
                   error);
        std::string seen;
        char chunk[1024];
        while (!error && seen.find("\"linked\":true") == std::string::npos) {
            seen.append(chunk, socket_.read_some(net::buffer(chunk), error));
        }
        return !error;
    }
    void Close() {
        beast::error_code error;
        socket_.shutdown(tcp::socket::shutdown_both, error);
        socket_.close(error);
    }

private:
    net::io_context io_;
    tcp::socket socket_;
};

void PrintSpread(const wchar_t* what, std::vector<double> values) {
    const Spread spread = SpreadOf(std::move(values));
    std::wprintf(L"  %-52ls n %zu  p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", what, spread.count, spread.p50, spread.p99,
                 spread.max);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = PositiveOption(argc, argv, L"--rounds", 200);
    const int seconds = PositiveOption(argc, argv, L"--seconds", 5);
    const int idleSeconds = PositiveOption(argc, argv, L"--idle-seconds", 20);
    WSADATA winsock;
    ::WSAStartup(MAKEWORD(2, 2), &winsock);

    // Before Telora.exe starts: it reads the manifest as it starts.
    const FollowedHere followed;
    if (!followed.up()) return Fail(L"no manifest naming this program");
    TeloraOnCable cable;
    handset::TeloraProcess& telora = cable.telora;
    const std::string key = tests::kTestViewKey;
    if (!telora.Start(handset::TeloraBesideThisProgram(), L"--port " + std::to_wstring(cable.teloraPort) +
                                                            L" --phone-port " + std::to_wstring(kPhonePort) +
                                                            L" --phone-view-key " + std::wstring(key.begin(), key.end()))) {
        return Fail(L"cannot start Telora.exe");
    }
    if (!telora.WaitForWindow(20000)) return Fail(L"Telora.exe shows no window");
    const UnixProcess teloraUnix("Telora.exe");
    const UnixProcess wineServer("wineserver");
    std::string token;
    for (int i = 0; i < 100 && token.empty(); ++i) {
        token = tests::PairThroughTheView(kPhonePort, key, true, kWaitMs);
        if (token.empty()) ::Sleep(100);
    }
    if (token.empty()) return Fail(L"pairing through the view failed");
    auto stream = std::make_unique<EventStream>();
    if (!stream->Open(token)) return Fail(L"the phone did not link");
    PhonePage page(token);

    // (a) A linked phone, idle, its pointer never used.
    const auto idleCost = [&](double& telora, double& server) {
        const double teloraStart = teloraUnix.CpuMs();
        const double serverStart = wineServer.CpuMs();
        ::Sleep(static_cast<DWORD>(idleSeconds) * 1000);
        telora = 100.0 * (teloraUnix.CpuMs() - teloraStart) / (idleSeconds * 1000.0);
        server = 100.0 * (wineServer.CpuMs() - serverStart) / (idleSeconds * 1000.0);
    };
    double idleBefore = 0, serverBefore = 0;
    idleCost(idleBefore, serverBefore);
    const bool refusedWithoutShow = page.Point({400, 300}) == 409;

    auto show = std::make_unique<StandInShow>();
    if (!show->up()) return Fail(L"no stand-in show window");

    // (b) One move at a time, at a finger's pace: the request until its
    // answer, and until the pointer stands at the new place.
    std::vector<double> answeredMs;
    std::vector<double> movedMs;
    int missing = 0;
    for (int round = 0; round < rounds; ++round) {
        const POINT spot = RandomSpot();
        const LONGLONG start = Now();
        if (page.Point(spot) != 204) {
            ++missing;
            continue;
        }
        answeredMs.push_back(Milliseconds(Now() - start));
        const LONGLONG moved = PointerSeen(spot);
        if (moved == 0) {
            ++missing;
            continue;
        }
        movedMs.push_back(Milliseconds(moved - start));
        ::Sleep(20 + static_cast<DWORD>(std::rand() % 20));
    }

    // (c) As fast as the page sends with one request in flight: the answers
    // a second, and the places the pointer was seen at a second (a watcher
    // samples it without pause, so it may miss a few).
    std::atomic<bool> watching{true};
    std::atomic<int> placesSeen{0};
    std::thread watcher([&] {
        std::optional<POINT> last;
        while (watching.load()) {
            const std::optional<POINT> centre = PointerCentre();
            if (centre && (!last || centre->x != last->x || centre->y != last->y)) {
                ++placesSeen;
                last = centre;
            }
        }
    });
    int carried = 0;
    int failedMoves = 0;
    const LONGLONG burstStart = Now();
    for (int step = 0; Milliseconds(Now() - burstStart) < seconds * 1000.0; ++step) {
        // A finger sweeping across the slide and back.
        const int phase = step % (2 * (kShowWidth - 1));
        const POINT spot{phase < kShowWidth ? phase : 2 * (kShowWidth - 1) - phase, 100 + (step * 7) % 400};
        if (page.Point(spot) == 204) {
            ++carried;
        } else {
            ++failedMoves;
        }
    }
    const double burstSeconds = Milliseconds(Now() - burstStart) / 1000.0;
    watching.store(false);
    watcher.join();

    // (d) How soon it hides: after the last request (the page gone quiet), on
    // a hide request, at the stream's end and at the show's end.
    std::vector<double> silenceMs, hideMs, streamEndMs, showEndMs;
    int hideMissing = 0;
    const auto shownAt = [&](const POINT& spot) {
        if (page.Point(spot) != 204 || PointerSeen(spot) == 0) return LONGLONG{0};
        return Now();
    };
    for (int round = 0; round < kHideRounds; ++round) {
        const POINT spot = RandomSpot();
        const LONGLONG start = Now();
        if (page.Point(spot) != 204 || PointerSeen(spot) == 0) {
            ++hideMissing;
            continue;
        }
        const LONGLONG hidden = PointerSeen(std::nullopt);
        if (hidden) {
            silenceMs.push_back(Milliseconds(hidden - start));
        } else {
            ++hideMissing;
        }

        if (shownAt(RandomSpot()) == 0) {
            ++hideMissing;
            continue;
        }
        const LONGLONG asked = Now();
        const unsigned status = page.Post("/api/pointer", "{\"hide\":true}");
        const LONGLONG gone = PointerSeen(std::nullopt);
        if (status == 204 && gone) {
            hideMs.push_back(Milliseconds(gone - asked));
        } else {
            ++hideMissing;
        }
    }
    for (int round = 0; round < kHideRounds / 2; ++round) {
        if (shownAt(RandomSpot()) == 0) {
            ++hideMissing;
            continue;
        }
        const LONGLONG ended = Now();
        stream->Close();
        const LONGLONG gone = PointerSeen(std::nullopt);
        if (gone) {
            streamEndMs.push_back(Milliseconds(gone - ended));
        } else {
            ++hideMissing;
        }
        stream = std::make_unique<EventStream>();
        if (!stream->Open(token)) return Fail(L"the phone did not link again");
    }
    for (int round = 0; round < kHideRounds / 2; ++round) {
        if (shownAt(RandomSpot()) == 0) {
            ++hideMissing;
            continue;
        }
        const LONGLONG ended = Now();
        show.reset();
        const LONGLONG gone = PointerSeen(std::nullopt);
        if (gone) {
            showEndMs.push_back(Milliseconds(gone - ended));
        } else {
            ++hideMissing;
        }
        show = std::make_unique<StandInShow>();
    }
    const bool refusedAfterShow = [&] {
        show.reset();
        return page.Point({400, 300}) == 409;
    }();

    // (e) The same idle phone, its pointer hidden again.
    ::Sleep(500);
    double idleAfter = 0, serverAfter = 0;
    idleCost(idleAfter, serverAfter);

    stream->Close();
    const bool closed = cable.Close();

    std::wprintf(L"BenchPointer: the phone's pointer over a stand-in show, Telora.exe over loopback (%d moves)\n",
                 rounds);
    PrintSpread(L"POST /api/pointer until its answer", answeredMs);
    PrintSpread(L"POST /api/pointer until the pointer is at the place", movedMs);
    std::wprintf(L"  one request in flight for %.1f s: %.1f moves/s answered, pointer seen at %.1f places/s\n",
                 burstSeconds, carried / burstSeconds, placesSeen.load() / burstSeconds);
    PrintSpread(L"last request until hidden (the page gone quiet)", silenceMs);
    PrintSpread(L"{\"hide\":true} until hidden", hideMs);
    PrintSpread(L"the phone's stream's end until hidden", streamEndMs);
    PrintSpread(L"the show's end until hidden", showEndMs);
    std::wprintf(L"  idle with a linked phone (%d s each), pointer never used: Telora %.3f %%, wineserver %.3f %% of a core\n",
                 idleSeconds, idleBefore, serverBefore);
    std::wprintf(L"  idle with a linked phone, pointer used and hidden again:      Telora %.3f %%, wineserver %.3f %% of a core%ls\n",
                 idleAfter, serverAfter, teloraUnix.found() ? L"" : L" (Telora.exe not found)");
    if (!refusedWithoutShow || !refusedAfterShow) std::wprintf(L"  A MOVE WITHOUT A SHOW WAS NOT REFUSED\n");
    if (missing) std::wprintf(L"  MISSING %d moves\n", missing);
    if (failedMoves) std::wprintf(L"  %d moves of the burst not answered 204\n", failedMoves);
    if (hideMissing) std::wprintf(L"  MISSING %d hides\n", hideMissing);
    if (!closed) std::wprintf(L"  Telora.exe did not exit after WM_CLOSE\n");
    return missing == 0 && failedMoves == 0 && hideMissing == 0 && refusedWithoutShow && refusedAfterShow && closed
               ? 0
               : 1;
}

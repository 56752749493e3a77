// The phone remote as a phone meets it: Telora.exe with "--port" on a cable
// no handset greets on and "--phone-port", paired over loopback through the
// QR link's secret, the PowerPoint stand-in showing a deck, and this program
// as the phone. Measures the page's load until the first state event and
// its weight, a tap (POST /api/command of "next slide") until the stand-in
// has the key and until the slide event with the new slide's notes arrives,
// the same taps while another device holds 30 idle connections, the
// processor time of an idle linked phone (an open event stream),
// Telora's handles and threads around many openings and closings of the
// event stream, and the presenter's pairing by code while a stranger on
// another address guesses codes as fast as the server answers. Judges
// nothing.
//
//   BenchPhone [--rounds N] [--idle-seconds N] [--cycles N]
#include <windows.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/BenchSupport.h"
#include "bench/BenchTelora.h"
#include "tests/support/PhoneHttp.h"
#include "tools/pptstub/StandInSession.h"

using namespace telora;
using namespace telora::bench;

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr int kPhonePort = 18840;
constexpr DWORD kWaitMs = 15000;
// The crowd: idle connections that one other device holds, from an address
// of its own (Linux routes all of 127/8 to this machine).
constexpr int kCrowdSockets = 30;
constexpr int kCrowdTaps = 20;
constexpr char kCrowdAddress[] = "127.0.0.2";
const char* const kPageFiles[] = {"/", "/app.js", "/app.css", "/i18n.js", "/manifest.webmanifest", "/icon.svg"};

int Fail(const wchar_t* what) { return bench::Fail(L"BenchPhone", what); }

std::wstring WideKey() {
    const std::string key = tests::kTestViewKey;
    return std::wstring(key.begin(), key.end());
}

std::string Host() { return tests::LoopbackHost(kPhonePort); }

bool Connect(tcp::socket& socket) {
    if (!tests::ConnectLoopback(socket, kPhonePort)) return false;
    tests::SetReceiveTimeout(socket, kWaitMs);
    return true;
}

// One request on a connection of its own, as a page's fetch.
http::response<http::string_body> Fetch(http::verb verb, const std::string& target, const std::string& body = {},
                                        const std::string& token = {}) {
    return tests::FetchFromPhone(kPhonePort, verb, target, body, tests::BearerHeader(token), kWaitMs);
}

// The phone's event stream: a reader thread stamps every frame as it comes.
class EventStream {
public:
    EventStream() : socket_(io_) {}
    ~EventStream() { Close(); }

    bool Open(const std::string& token) {
        if (!Connect(socket_)) return false;
        // An idle stream brings only a ping every 15 s: its reads wake now
        // and then to see whether Close wants them to end.
        const DWORD wake = 200;
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wake),
                     sizeof wake);
        const std::string request = "GET /api/events HTTP/1.1\r\nHost: " + Host() + "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
        beast::error_code error;
        net::write(socket_, net::buffer(request), error);
        if (error) return false;
        reader_ = std::thread([this] { Read(); });
        return true;
    }
    void Close() {
        closing_ = true;
        beast::error_code error;
        socket_.shutdown(tcp::socket::shutdown_both, error);
        if (reader_.joinable()) reader_.join();
        socket_.close(error);
    }
    // The time (Now()) of the first frame after position `from` that
    // contains the text, waiting for it; 0 when none came.
    LONGLONG WaitFor(const std::string& text, size_t from = 0) {
        const LONGLONG deadline = Now() + static_cast<LONGLONG>(kWaitMs) * Frequency() / 1000;
        while (Now() < deadline) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                for (size_t i = from; i < frames_.size(); ++i) {
                    if (frames_[i].second.find(text) != std::string::npos) return frames_[i].first;
                }
                if (ended_) return 0;
            }
            ::Sleep(0);
        }
        return 0;
    }
    size_t count() {
        std::lock_guard<std::mutex> hold(lock_);
        return frames_.size();
    }

private:
    static LONGLONG Frequency() {
        LARGE_INTEGER frequency;
        ::QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart;
    }
    void Read() {
        std::string pending;
        char chunk[4096];
        for (;;) {
            beast::error_code error;
            const size_t got = socket_.read_some(net::buffer(chunk), error);
            const LONGLONG at = Now();
            if (error == net::error::timed_out && !closing_) continue;
            if (error) break;
            pending.append(chunk, got);
            for (size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
                std::lock_guard<std::mutex> hold(lock_);
                frames_.emplace_back(at, pending.substr(0, end));
                pending.erase(0, end + 2);
            }
        }
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
    }

    net::io_context io_;
    tcp::socket socket_;
    std::thread reader_;
    std::mutex lock_;
    std::vector<std::pair<LONGLONG, std::string>> frames_;  // under lock_
    bool ended_ = false;                                    // under lock_
    std::atomic<bool> closing_{false};
};

bool HasKey(const std::vector<pptstub::KeyRecord>& keys, unsigned vk) {
    for (const auto& key : keys) {
        if (key.vk == vk && key.down) return true;
    }
    return false;
}

// A pairing request from 127.0.0.2: another device as far as the server's
// count of wrong codes goes. Its status, 0 when no answer came.
unsigned PairFromStranger(const std::string& body) {
    net::io_context io;
    tcp::socket socket(io);
    beast::error_code error;
    socket.open(tcp::v4(), error);
    if (!error) socket.bind(tcp::endpoint(net::ip::make_address_v4("127.0.0.2"), 0), error);
    if (!error) socket.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), kPhonePort), error);
    if (error) return 0;
    tests::SetReceiveTimeout(socket, kWaitMs);
    http::request<http::string_body> request{http::verb::post, "/api/pair", 11};
    request.set(http::field::host, Host());
    request.body() = body;
    request.prepare_payload();
    http::write(socket, request, error);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    if (!error) http::read(socket, buffer, response, error);
    return error ? 0 : response.result_int();
}

void PrintSpread(const wchar_t* what, std::vector<double> values) {
    const Spread spread = SpreadOf(std::move(values));
    std::wprintf(L"  %-44ls n %zu  p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", what, spread.count, spread.p50, spread.p99,
                 spread.max);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = PositiveOption(argc, argv, L"--rounds", 50);
    const int idleSeconds = PositiveOption(argc, argv, L"--idle-seconds", 30);
    const int cycles = PositiveOption(argc, argv, L"--cycles", 100);
    WSADATA winsock;
    ::WSAStartup(MAKEWORD(2, 2), &winsock);

    std::string deck;
    for (int slide = 1; slide <= rounds + kCrowdTaps + 2; ++slide) {
        deck += "slide\ntitle: Slide " + std::to_string(slide) + "\nnotes: What to say on slide " +
                std::to_string(slide) + ", in a sentence or two of speaker notes.\n";
    }
    pptstub::StandInSession powerPoint(L"telora-bench-phone");
    if (!powerPoint.Register()) return Fail(L"cannot register POWERPNT.EXE");
    const std::wstring deckPath = powerPoint.WriteDeck(L"Phone.ppt", deck);
    if (deckPath.empty() || !powerPoint.LaunchWith(deckPath)) return Fail(L"POWERPNT.EXE did not start with the deck");

    // The cable's Telora end, with no handset greeting on it: the phone may link.
    TeloraOnCable cable;
    handset::TeloraProcess& telora = cable.telora;
    if (!telora.Start(handset::TeloraBesideThisProgram(), L"--port " + std::to_wstring(cable.teloraPort) +
                                                            L" --phone-port " + std::to_wstring(kPhonePort) +
                                                            L" --phone-view-key " + WideKey())) {
        return Fail(L"cannot start Telora.exe");
    }
    if (!telora.WaitForWindow(20000)) return Fail(L"Telora.exe shows no window");
    const UnixProcess teloraUnix("Telora.exe");

    // Pairing as the PC's browser shows it and the phone's camera takes it.
    // The remote starts beside the window: asked until it answers.
    std::string token = tests::PairThroughTheView(kPhonePort, tests::kTestViewKey, true, kWaitMs);
    for (int i = 0; i < 100 && token.empty(); ++i, ::Sleep(100)) {
        token = tests::PairThroughTheView(kPhonePort, tests::kTestViewKey, true, kWaitMs);
    }
    if (token.empty()) return Fail(L"pairing through the view failed");

    // (c) The page until its first state event, as a phone opens it again and again.
    std::vector<double> pageMs;
    size_t pageBytes = 0;
    for (int round = 0; round < 20; ++round) {
        const LONGLONG start = Now();
        size_t bytes = 0;
        for (const char* file : kPageFiles) bytes += Fetch(http::verb::get, file).body().size();
        EventStream stream;
        if (!stream.Open(token)) return Fail(L"cannot open the event stream");
        const LONGLONG ready = stream.WaitFor("event: state");
        if (ready == 0) return Fail(L"no state event");
        pageMs.push_back(Milliseconds(ready - start));
        pageBytes = bytes;
    }

    EventStream phone;
    if (!phone.Open(token) || !phone.WaitFor("\"linked\":true")) return Fail(L"the phone did not link");
    const auto command = [&](const std::string& text) {
        return Fetch(http::verb::post, "/api/command", text, token).result_int();
    };
    if (command("LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ") != 204) return Fail(L"the plug-in was not bound");
    command("CURRENTWINDOW:PP11FRAMECLASS");
    command("<PPT>");
    if (!phone.WaitFor("1:What to say")) return Fail(L"no report of the first slide");
    // The page's own texts: the show starts from the phone as its "Start
    // show" starts it, and the frame's alias sends each tap where the show runs.
    if (command("PP11FRAMECLASS:0X74") != 204 ||
        !powerPoint.client().WaitForStatus([](const pptstub::StubStatus& s) { return s.showRunning; }, kWaitMs)) {
        return Fail(L"the show did not start");
    }
    // A presenter's first tap comes a moment after the show has started; the
    // plug-in gives the serial link a second after the title list it sends then.
    ::Sleep(1500);

    // (a) and (b): a tap on "next" until the stand-in has the key, and until
    // the new slide's notes come as a slide event.
    int slideShown = 1;
    const auto tap = [&](std::vector<double>& keyMs, std::vector<double>& slideMs) {
        const int expected = ++slideShown;
        powerPoint.client().ClearKeys();
        const size_t seen = phone.count();
        const LONGLONG start = Now();
        if (command("PP11FRAMECLASS:0X27") != 204) return false;
        LONGLONG keyAt = 0;
        while (keyAt == 0 && Milliseconds(Now() - start) < kWaitMs) {
            const auto keys = powerPoint.client().Keys();
            if (keys && HasKey(*keys, VK_RIGHT)) keyAt = Now();
        }
        const LONGLONG slideAt = phone.WaitFor("data: {\"text\":\"" + std::to_string(expected) + ":", seen);
        if (keyAt == 0 || slideAt == 0) return false;
        keyMs.push_back(Milliseconds(keyAt - start));
        slideMs.push_back(Milliseconds(slideAt - start));
        // Spaced out like a presenter's taps.
        ::Sleep(300 + static_cast<DWORD>(std::rand() % 200));
        return true;
    };
    std::vector<double> keyMs;
    std::vector<double> slideMs;
    int missing = 0;
    for (int round = 0; round < rounds; ++round) {
        if (!tap(keyMs, slideMs)) ++missing;
    }

    // (f) The same taps while another device holds idle connections, as one
    // that opens socket after socket does: what is past its share is turned
    // away at once, and the rest stays open for the request time (20 s).
    std::vector<double> crowdKeyMs;
    std::vector<double> crowdSlideMs;
    int crowdMissing = 0;
    int crowdHeld = 0;
    {
        net::io_context io;
        std::vector<std::unique_ptr<tcp::socket>> crowd;
        for (int i = 0; i < kCrowdSockets; ++i) {
            crowd.push_back(std::make_unique<tcp::socket>(io));
            beast::error_code error;
            crowd.back()->open(tcp::v4(), error);
            if (!error) crowd.back()->bind({net::ip::make_address(kCrowdAddress), 0}, error);
            if (!error) {
                crowd.back()->connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(kPhonePort)},
                                      error);
            }
            if (error) return Fail(L"the crowd could not connect");
        }
        for (int round = 0; round < kCrowdTaps; ++round) {
            if (!tap(crowdKeyMs, crowdSlideMs)) ++crowdMissing;
        }
        // Those turned away have their refusal waiting; the held ones nothing.
        for (const auto& socket : crowd) {
            beast::error_code error;
            if (socket->available(error) == 0 && !error) ++crowdHeld;
        }
    }

    // (d) A linked phone that does nothing: its stream stays open.
    const double cpuStart = teloraUnix.CpuMs();
    ::Sleep(static_cast<DWORD>(idleSeconds) * 1000);
    const double cpuIdle = teloraUnix.CpuMs() - cpuStart;

    // (e) The stream opened and closed again and again, as a phone that
    // reloads or loses the network; one stays open around the counts.
    const DWORD pid = telora.id();
    ::Sleep(1000);
    const ProcessCounts before = CountsOf(pid);
    int streams = 0;
    for (int i = 0; i < cycles; ++i) {
        EventStream stream;
        if (stream.Open(token) && stream.WaitFor("event: state")) ++streams;
    }
    EventStream last;
    const bool relinked = last.Open(token) && last.WaitFor("\"linked\":true");
    ::Sleep(1000);
    const ProcessCounts after = CountsOf(pid);

    command("<NOPPT>");
    last.Close();
    phone.Close();

    // (f) The presenter asks for a code and types it while a stranger on
    // another address sends wrong codes without pause.
    std::atomic<bool> guessing{true};
    std::atomic<int> strangerGuesses{0};
    std::atomic<int> strangerLocked{0};
    std::thread stranger([&] {
        while (guessing.load()) {
            const unsigned status = PairFromStranger("{\"code\":\"000000\"}");
            ++strangerGuesses;
            if (status == 429) ++strangerLocked;
        }
    });
    std::vector<double> presenterMs;
    int presenterRefused = 0;
    for (int round = 0; round < 10; ++round) {
        const auto offered = tests::FetchFromPhone(kPhonePort, http::verb::post, "/api/pairing/offer", {},
                                                   tests::ViewKeyHeader(tests::kTestViewKey), kWaitMs);
        const auto state = nlohmann::json::parse(offered.body(), nullptr, false);
        const std::string code = state.is_object() && state.contains("offer") && state["offer"].is_object()
                                     ? state["offer"].value("code", std::string())
                                     : std::string();
        // The stranger's guesses meet the new offer first.
        ::Sleep(300);
        const LONGLONG start = Now();
        const auto paired = Fetch(http::verb::post, "/api/pair", "{\"code\":\"" + code + "\"}");
        if (paired.result_int() == 200) {
            presenterMs.push_back(Milliseconds(Now() - start));
        } else {
            ++presenterRefused;
        }
    }
    guessing.store(false);
    stranger.join();

    const bool closed = cable.Close();
    powerPoint.Shutdown();

    std::wprintf(L"BenchPhone: the phone remote over loopback against Telora.exe (%d taps)\n", rounds);
    PrintSpread(L"tap until the stand-in has the key", keyMs);
    PrintSpread(L"tap until the new slide's event arrived", slideMs);
    std::wprintf(L"  while %hs holds %d idle connections (%d of them kept, the rest refused):\n", kCrowdAddress,
                 kCrowdSockets, crowdHeld);
    PrintSpread(L"  tap until the stand-in has the key", crowdKeyMs);
    PrintSpread(L"  tap until the new slide's event arrived", crowdSlideMs);
    PrintSpread(L"page and its files until the first state event", pageMs);
    std::wprintf(L"  page weight %zu bytes in %zu files\n", pageBytes, sizeof kPageFiles / sizeof kPageFiles[0]);
    std::wprintf(L"  idle with a linked phone (%d s): Telora %.3f %% of a core%ls\n", idleSeconds,
                 100.0 * cpuIdle / (idleSeconds * 1000.0), teloraUnix.found() ? L"" : L" (Telora.exe not found)");
    std::wprintf(L"  %d of %d event streams opened and closed: handles %lu -> %lu  threads %lu -> %lu%ls\n", streams,
                 cycles, before.handles, after.handles, before.threads, after.threads,
                 relinked ? L"" : L" (NO LINK AFTERWARDS)");
    PrintSpread(L"presenter's right code while a stranger guesses", presenterMs);
    std::wprintf(L"  presenter's code accepted %zu of %zu times; the stranger's %d guesses meanwhile, %d of them answered 429\n",
                 presenterMs.size(), presenterMs.size() + presenterRefused, strangerGuesses.load(), strangerLocked.load());
    if (missing) std::wprintf(L"  MISSING %d taps\n", missing);
    if (crowdMissing) std::wprintf(L"  MISSING %d taps while the crowd held its connections\n", crowdMissing);
    if (!closed) std::wprintf(L"  Telora.exe did not exit after WM_CLOSE\n");
    return missing == 0 && crowdMissing == 0 && closed && relinked && streams == cycles && presenterRefused == 0 ? 0 : 1;
}

// The phone remote's HTTP server: it listens on the first free port of a few,
// serves each connection on a worker of its own (a bounded number of them),
// hands every request to one handler, and keeps a response that is an event
// stream open, writing what the stream is given until it ends or the phone
// goes. Every input is bounded: the request line and headers, the body, the
// time a connection may take to send a request, the time a write may wait for
// a peer that reads nothing, and the connections one peer may hold.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Handles.h"
#include "common/Signal.h"
#include "common/Worker.h"

namespace telora {

struct PhoneRequest {
    std::string method;
    std::string target;         // path and query, as sent
    std::string host;           // the Host header
    std::optional<std::string> origin;
    std::string authorization;  // the Authorization header, empty when none: the phone's token
    std::string viewKey;        // the X-Telora-View header, empty when none: the pairing view's key
    std::string userAgent;      // the User-Agent header, empty when none
    std::string remoteAddress;  // dotted IPv4 (or IPv6 text) of the peer
    std::string body;
};

// An event stream's feed: the handler keeps one, the server writes what it
// is given. Frames are complete server-sent events ("event: ...\ndata: ...\n\n").
class PhoneEventStream {
public:
    // Frames waiting for a phone that reads slowly, at most; past it the
    // stream ends, and the phone reconnects and starts afresh.
    static constexpr size_t kQueueLimit = 256;

    PhoneEventStream();
    // false when the stream has ended or its queue is full (it ends then).
    bool Push(std::string frame);
    // Ends the stream at once: the server closes the connection.
    void End();
    // Ends the stream once what is queued has gone out.
    void Finish();
    bool ended() const { return ended_.raised(); }
    // Called once, on the thread that ends the stream: its owner, or the
    // server's worker once it stops writing. A stream that overflows ends
    // at once but tells only from the server's worker, since the push that
    // overflowed it may come from a thread that holds what the listener
    // needs (the host's sending threads).
    void OnEnded(std::function<void()> listener);
    // The server's side: called at once on the thread that ends the stream
    // (an End, or the Push that overflows it), so that a write blocked on a
    // phone that reads nothing is cut short; it must not wait. It runs under
    // the stream's lock: once cleared, it runs no more.
    void OnEnding(std::function<void()> cut);

    // The server's side: the next frame; nothing after the wait, or once ended
    // (ended() tells which).
    std::optional<std::string> Next(DWORD waitMs);

private:
    mutable std::mutex lock_;
    std::deque<std::string> frames_;  // under lock_
    bool finishing_ = false;          // under lock_
    std::function<void()> onEnded_;   // under lock_; taken by the first End
    std::function<void()> onEnding_;  // under lock_
    UniqueHandle ready_;              // set while frames_ holds one, or finishing
    Signal ended_;
};

struct PhoneResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Set: the response is this event stream, written until it ends.
    std::shared_ptr<PhoneEventStream> stream;
};

class PhoneServer {
public:
    using Handler = std::function<PhoneResponse(const PhoneRequest&)>;

    // Connections served at once; a phone needs two (its stream and a
    // request), the PC's browser a few more.
    static constexpr size_t kConnectionLimit = 16;
    // Connections one address may hold, except the paired phone and this PC:
    // as many as a browser opens to one site, so that only a crowd meets it.
    static constexpr size_t kPeerConnectionLimit = 6;
    // Of the connections, those that only the paired phone and this PC may
    // take: a crowd of other addresses leaves them room.
    static constexpr size_t kFavouredRoom = 4;
    static constexpr size_t kBodyLimitBytes = 4096;
    static constexpr size_t kHeaderLimitBytes = 8192;
    // A connection that sends no whole request in this time is closed,
    // however the bytes are spread over it.
    static constexpr DWORD kRequestTimeoutMs = 20000;
    // An idle event stream gets a comment this often, so that a phone that
    // has gone is noticed.
    static constexpr DWORD kPingMs = 15000;
    // How often an idle stream looks whether its page has gone.
    static constexpr DWORD kCloseCheckMs = 1000;
    // A write that the peer has not taken in this time (not all of it in
    // the socket's buffer) ends its connection: a peer that reads nothing
    // does not keep a worker.
    static constexpr DWORD kWriteTimeoutMs = 10000;

    // The time-outs: shorter in tests, which wait for such closes.
    explicit PhoneServer(Handler handler, DWORD requestTimeoutMs = kRequestTimeoutMs,
                         DWORD writeTimeoutMs = kWriteTimeoutMs);
    ~PhoneServer();
    PhoneServer(const PhoneServer&) = delete;
    PhoneServer& operator=(const PhoneServer&) = delete;

    // Listens on every interface, on the first free port from first to last;
    // the port, or 0 when none was free.
    int Start(int firstPort, int lastPort);
    // Stops listening, ends every connection and waits for their workers.
    void Stop();
    int port() const { return port_.load(); }
    // The address the paired phone last reached the server from (dotted
    // IPv4, or IPv6 text as PhoneRequest gives it): it shares the room kept
    // for this PC and is not held to the limit for one address.
    void SetPreferredPeer(std::string address);

    // Tests only: called by Stop for each connection just before it cuts the
    // connection's socket, which its worker may be ending at that moment.
    void BeforeStopCutsForTests(std::function<void()> hook);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::atomic<int> port_{0};
};

}  // namespace telora

// The phone remote: the server the phone's page talks to, the phone's
// handset channel, the pairing and the rules of what a phone may send, wired
// together. Whether the phone may hold the link is the connection side's
// decision, asked through PhoneLinkRequests.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/web/NetworkFacts.h"
#include "host/web/PhoneChannel.h"
#include "host/web/PhoneCommands.h"
#include "host/web/PhonePairing.h"
#include "host/web/PhonePointer.h"
#include "host/web/PhoneRequest.h"
#include "host/web/PhoneServer.h"
#include "host/web/SlidePictureWatch.h"

namespace telora {

class PhoneLinkRequests {
public:
    virtual ~PhoneLinkRequests() = default;
    // The phone's stream has opened: true when the phone now holds the link
    // and the command reader runs for it; false while another handset does.
    virtual bool LinkPhone() = 0;
    // The phone's stream has ended: its traffic ends, the link is free.
    virtual void UnlinkPhone() = 0;
    // A serial handset (Bluetooth or cable) holds the link.
    virtual bool SerialHandsetLinked() const = 0;
    // The phone that just linked, its stream ready, hears what the followed
    // show last said (its title list and the current slide) at once.
    virtual void ResendShow() {}
};

// The phone that paired last, as the presenter may recognise it: where it
// came from and what browser it said it was. Known from its pairing, or from
// its first stream after a restart.
struct PairedPhone {
    std::string address;  // the peer's address, as the server saw it
    std::string browser;  // BrowserName of its User-Agent
};

// One file of the page: its type and its bytes.
struct PageFile {
    std::string contentType;
    std::string bytes;
};

struct PhoneRemoteOptions {
    int firstPort = 8642;
    int lastPort = 8649;
    // The page's files by path ("/index.html", "/app.js", ...).
    std::function<std::optional<PageFile>(const std::string& path)> files;
    // The PC's IPv4 addresses on the local network, dotted. A request's Host
    // is checked against those listed last; they are listed again only for a
    // name not among them.
    std::function<std::vector<std::string>()> lanAddresses;
    // What the system tells of the network and the firewall, for the
    // pairing view; none: nothing is known.
    std::function<NetworkFacts()> networkFacts;
    // Keeps the paired phone's token hash across restarts ("" once unpaired).
    std::function<void(const std::string& tokenHash)> saveTokenHash;
    PairingClock::time_point (*now)() = &PairingClock::now;
    // The pairing view's key (32 lower-case hex digits) for a run whose
    // starter must open the view itself (the tests); empty, or anything
    // else: a new one from the randomness, as every plain start makes.
    std::string viewKey;
    // How long a connection may take to send a request.
    DWORD requestTimeoutMs = PhoneServer::kRequestTimeoutMs;
    // The plug-in's slide pictures that the phone may see; tests name
    // objects of their own.
    SlidePictureNames slidePictures = PluginSlidePictureNames();
};

class PhoneRemote {
public:
    explicit PhoneRemote(PhoneRemoteOptions options, RandomBytes random = {});
    ~PhoneRemote();
    PhoneRemote(const PhoneRemote&) = delete;
    PhoneRemote& operator=(const PhoneRemote&) = delete;

    PhoneChannel& channel() { return phone_; }
    // Set before Start; the remote asks it whenever a phone's stream opens.
    void SetLinkRequests(PhoneLinkRequests* requests) { requests_ = requests; }
    // Set before Start (and cleared only after Stop): the pointer the linked
    // phone moves over the show.
    void SetPointer(PhonePointer* pointer) { pointer_ = pointer; }
    // The followed show's slide proportions, when known otherwise than
    // from its pictures (any thread); {}: from the pictures.
    void SetSlideAspect(SlideAspect aspect);
    // Set before Start: where the paired phone's token hash is kept.
    void KeepTokenHashWith(std::function<void(const std::string& tokenHash)> keeper) {
        options_.saveTokenHash = std::move(keeper);
    }
    // Takes a saved token hash back and starts the server, on the preferred
    // port when one is given and free (the port of the last run, which a
    // phone's home-screen icon names), else on the first free one of the
    // range; the port, 0 when none was free.
    int Start(const std::string& savedTokenHash, int preferredPort = 0);
    // Ends the phone's stream (and with it its link) and the server.
    void Stop();

    int port() const { return server_.port(); }
    // Where a start without a port of its own looks first.
    int usualPort() const { return options_.firstPort; }
    bool paired() const { return pairing_.paired(); }
    bool linked() const { return phone_.linked(); }
    std::uint64_t refusals() { return rules_.refusals(); }
    // What the pairing view shows as the address: http://<LAN IPv4>:<port>/
    // of the best LAN address (the loopback one when there is none).
    std::string Address() const;
    // The pairing view's key for this run: the browser on this PC gets it in
    // the address the button opens (after "#k="), and every view request
    // must carry it in X-Telora-View. Empty when the generator failed: the
    // view then opens for no one.
    const std::string& viewKey() const { return viewKey_; }
    // The proportions the pointer maps onto: those set, else the followed
    // deck's from its pictures; unknown while neither is.
    SlideAspect slideAspect() const;
    // The paired phone, once it is known.
    std::optional<PairedPhone> pairedPhone() const;

    // The server's handler, public for the tests that speak to it directly.
    PhoneResponse Handle(const PhoneRequest& request);

private:
    PhoneResponse Route(const PhoneRequest& request);
    // The LAN addresses as listed now, kept for the Host checks.
    std::vector<std::string> ListLanAddresses() const;
    HostKind ClassifyRequestHost(const std::string& host, int port) const;
    PhoneResponse ViewRequest(const std::string& path, const PhoneRequest& request, int port);
    bool ViewKeyMatches(const std::string& key) const;
    void NotePhone(const PhoneRequest& request);
    // The phone's stream, for a request whose token was accepted.
    PhoneResponse Events(const std::string& token);
    PhoneResponse Command(const PhoneRequest& request);
    PhoneResponse Picture(const PhoneRequest& request);
    void TellPictures(const std::string& eventJson);
    PhoneResponse Pointer(const PhoneRequest& request);
    PhoneResponse Pair(const PhoneRequest& request);
    PhoneResponse PairingState(int port);
    PhoneResponse Unpair();
    // The stream that carries the link, ended; the link given back.
    void EndStream();
    void OnStreamEnded(const std::shared_ptr<PhoneEventStream>& stream);
    // Under streamLock_: the stream that carries the link ended and
    // forgotten, and the phone's traffic with it; the link itself stays for
    // the caller to keep or give back. False when there was none.
    bool DropStream();

    PhoneRemoteOptions options_;
    PhonePairing pairing_;
    std::string viewKey_;
    mutable std::mutex phoneLock_;
    std::optional<PairedPhone> pairedPhone_;  // under phoneLock_
    // When a peer that is not this PC last reached the server (under
    // phoneLock_): what tells the presenter whether the phone gets through.
    std::optional<PairingClock::time_point> lastContact_;
    mutable std::mutex lanLock_;
    mutable std::vector<std::string> listedLan_;  // under lanLock_
    PhoneCommandRules rules_;
    PhoneChannel phone_;
    PhoneLinkRequests* requests_ = nullptr;
    PhonePointer* pointer_ = nullptr;
    mutable std::mutex aspectLock_;
    SlideAspect slideAspect_;  // under aspectLock_
    // Held while the phone's stream links or unlinks, never while waiting on
    // the phone (a stream's end only cuts its socket).
    std::mutex streamLock_;
    std::shared_ptr<PhoneEventStream> stream_;  // under streamLock_: the stream of the linked phone
    SlidePictureWatch pictures_;
    // Last: its workers call Handle until it has stopped.
    PhoneServer server_;
};

// The frames of the event stream: "event: <kind>\ndata: <json>\n\n".
std::string EventFrame(const char* kind, const std::string& json);
std::string TextEventJson(const std::wstring& text);

}  // namespace telora

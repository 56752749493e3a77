// What the pairing view tells of the network: which of the PC's addresses
// the QR code names (the one a phone on the same network reaches, not a
// hypervisor's, a container's or a VPN's), and what the network list and the
// firewall answered, judged from played answers.
#include <gtest/gtest.h>

#include <windows.h>
#include <ipifcons.h>
#include <netlistmgr.h>

#include <optional>
#include <string>
#include <vector>

#include "host/web/AddressRanking.h"
#include "host/web/NetworkAnswers.h"
#include "host/web/NetworkFactsReader.h"

namespace telora {
namespace {

using Addresses = std::vector<std::string>;

// Short names for the two interface types from ipifcons.h that most of the cases below use; the
// others appear as the plain IF_TYPE constants.
constexpr DWORD kEthernet = IF_TYPE_ETHERNET_CSMACD;
constexpr DWORD kWifi = IF_TYPE_IEEE80211;

// Builds one LanAdapter as the system's adapter list would report it; up defaults to true, so only
// the case testing a down adapter passes false.
LanAdapter Adapter(const wchar_t* name, const wchar_t* description, DWORD ifType, bool hasGateway,
                   Addresses addresses, bool up = true) {
    LanAdapter adapter;
    adapter.friendlyName = name;
    adapter.description = description;
    adapter.ifType = ifType;
    adapter.up = up;
    adapter.hasGateway = hasGateway;
    adapter.addresses = std::move(addresses);
    return adapter;
}

// Each case lists a PC's adapters in the system's order and the addresses RankLanAddresses must
// return, best first.
TEST(LanAddressRanking, TheAddressAPhoneReachesComesFirst) {
    // One physical Wi-Fi adapter with a gateway, shared by several cases as the adapter a phone on
    // the same network reaches.
    const LanAdapter wifi = Adapter(L"Wi-Fi", L"Intel(R) Wi-Fi 6 AX201 160MHz", kWifi, true, {"192.168.1.20"});
    const struct {
        const char* pc;
        std::vector<LanAdapter> adapters;  // in the system's order
        // The expected order holds each reachable address once; addresses on down adapters, in
        // loopback or link-local ranges, already listed, or not four octets of 0 to 255 are
        // missing from it.
        Addresses ranked;
    } cases[] = {
        {"Hyper-V's and WSL's switches listed before the Wi-Fi",
         {Adapter(L"vEthernet (Default Switch)", L"Hyper-V Virtual Ethernet Adapter", kEthernet, false, {"172.24.16.1"}),
          Adapter(L"vEthernet (WSL)", L"Hyper-V Virtual Ethernet Adapter #2", kEthernet, false, {"172.29.0.1"}), wifi},
         {"192.168.1.20", "172.24.16.1", "172.29.0.1"}},
        {"a full-tunnel VPN holds a default gateway too",
         {Adapter(L"Local Area Connection", L"TAP-Windows Adapter V9", kEthernet, true, {"10.8.0.6"}), wifi},
         {"192.168.1.20", "10.8.0.6"}},
        {"a dial-up or tunnel interface, whatever its name",
         {Adapter(L"Work", L"WAN Miniport (PPP)", IF_TYPE_PPP, true, {"10.20.0.3"}),
          Adapter(L"Office", L"Miniport", IF_TYPE_TUNNEL, true, {"10.30.0.3"}), wifi},
         {"192.168.1.20", "10.20.0.3", "10.30.0.3"}},
        {"Hyper-V's external switch carries the PC's own network",
         {Adapter(L"VirtualBox Host-Only Network", L"VirtualBox Host-Only Ethernet Adapter", kEthernet, false,
                  {"192.168.56.1"}),
          Adapter(L"Ethernet", L"Intel(R) Ethernet Connection I219-V", kEthernet, false, {}),
          Adapter(L"vEthernet (External)", L"Hyper-V Virtual Ethernet Adapter", kEthernet, true, {"192.168.1.30"})},
         {"192.168.1.30", "192.168.56.1"}},
        {"no gateway anywhere: a cable to the phone's network, VMware, a mesh VPN",
         {Adapter(L"Tailscale", L"Tailscale Tunnel", IF_TYPE_PROP_VIRTUAL, false, {"100.101.102.103"}),
          Adapter(L"VMware Network Adapter VMnet8", L"VMware Virtual Ethernet Adapter for VMnet8", kEthernet, false,
                  {"192.168.150.1"}),
          Adapter(L"Ethernet 2", L"Realtek USB GbE Family Controller", kEthernet, false, {"10.0.0.5"})},
         {"10.0.0.5", "192.168.150.1", "100.101.102.103"}},
        {"Windows' mobile hotspot is where a phone on the PC's hotspot comes in",
         {Adapter(L"ZeroTier One [8056c2e21c000001]", L"ZeroTier Virtual Port", kEthernet, false, {"10.147.17.5"}),
          Adapter(L"Local Area Connection* 10", L"Microsoft Wi-Fi Direct Virtual Adapter #2", kWifi, false,
                  {"192.168.137.1"})},
         {"192.168.137.1", "10.147.17.5"}},
        {"private ranges before public ones, carrier-grade NAT last; else the system's order",
         {Adapter(L"Ethernet", L"Intel(R) Ethernet Connection I219-V", kEthernet, true,
                  {"100.64.0.9", "203.0.113.7", "172.31.255.1", "172.32.0.1", "10.1.2.3", "100.128.0.1", "192.168.0.9"})},
         {"172.31.255.1", "10.1.2.3", "192.168.0.9", "203.0.113.7", "172.32.0.1", "100.128.0.1", "100.64.0.9"}},
        {"nothing a phone reaches: down, loopback, link-local, twice listed, not an address",
         {Adapter(L"Ethernet", L"Intel(R) Ethernet Connection I219-V", kEthernet, true, {"192.168.1.40"}, false),
          Adapter(L"Loopback Pseudo-Interface 1", L"Software Loopback Interface 1", IF_TYPE_SOFTWARE_LOOPBACK, false,
                  {"127.0.0.1"}),
          Adapter(L"Wi-Fi", L"Intel(R) Wi-Fi 6 AX201 160MHz", kWifi, true,
                  {"127.0.0.2", "169.254.10.20", "192.168.1.20", "", "192.168.1", "192.168.1.256", "0.0.0.0"}),
          Adapter(L"Wi-Fi 2", L"Intel(R) Wi-Fi 6 AX201 160MHz #2", kWifi, false, {"192.168.1.20"})},
         {"192.168.1.20"}},
        {"no adapter", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(RankLanAddresses(c.adapters), c.ranked) << c.pc;
}

// Some names and descriptions hold a virtual-sounding word, yet the cases expect them to count as
// physical, while PPP, tunnel and proprietary-virtual types count as virtual whatever their names.
TEST(LanAddressRanking, TellsVirtualAdaptersByTypeAndByName) {
    const struct {
        const wchar_t* name;
        const wchar_t* description;
        DWORD ifType;
        bool isVirtual;
    } cases[] = {
        {L"Wi-Fi", L"Intel(R) Wi-Fi 6 AX201 160MHz", kWifi, false},
        {L"Ethernet", L"Realtek PCIe GbE Family Controller", kEthernet, false},
        {L"Ethernet 3", L"ASIX AX88179 USB 3.0 to Gigabit Ethernet Adapter", kEthernet, false},
        {L"Local Area Connection* 10", L"Microsoft Wi-Fi Direct Virtual Adapter #2", kWifi, false},
        {L"Bluetooth Network Connection", L"Bluetooth Device (Personal Area Network)", kEthernet, false},
        {L"Desktop Laptop Tapestry", L"Startap Adaptor", kEthernet, false},
        {L"vEthernet (WSL)", L"Hyper-V Virtual Ethernet Adapter", kEthernet, true},
        {L"Ethernet 4", L"Hyper-V Virtual Ethernet Adapter #3", kEthernet, true},
        {L"vEthernet (nat)", L"", kEthernet, true},
        {L"Ethernet 5", L"VirtualBox Host-Only Ethernet Adapter", kEthernet, true},
        {L"VMware Network Adapter VMnet1", L"", kEthernet, true},
        {L"vEthernet (DockerNAT)", L"", kEthernet, true},
        {L"Ethernet 6", L"TAP-Windows Adapter V9", kEthernet, true},
        {L"tap0901", L"", kEthernet, true},
        {L"NordLynx", L"WireGuard Tunnel", kEthernet, true},
        {L"Tailscale", L"", kEthernet, true},
        {L"Ethernet 7", L"Fortinet SSL VPN Virtual Ethernet Adapter", kEthernet, true},
        {L"Ethernet 8", L"Cisco AnyConnect Secure Mobility Client Virtual Miniport Adapter for Windows x64", kEthernet,
         true},
        {L"Ethernet 9", L"PANGP Virtual Ethernet Adapter", kEthernet, true},
        {L"Teredo Tunneling Pseudo-Interface", L"", IF_TYPE_TUNNEL, true},
        {L"Work", L"", IF_TYPE_PPP, true},
        {L"Mesh", L"", IF_TYPE_PROP_VIRTUAL, true},
    };
    for (const auto& c : cases) {
        // No gateway and no addresses, so the verdict rests only on the type, the name and the
        // description.
        LanAdapter adapter = Adapter(c.name, c.description, c.ifType, false, {});
        // Each wchar_t is narrowed to a char for the failure message, which keeps these ASCII
        // names readable.
        EXPECT_EQ(IsVirtualAdapter(adapter), c.isVirtual) << std::string(c.name, c.name + wcslen(c.name));
    }
}

// The program path that the firewall rules are matched against, both in the judge and in the
// reader.
constexpr wchar_t kProgram[] = L"C:\\Program Files\\Telora\\Telora.exe";
// Categories are kept as plain ints because NetworkAnswers holds optional<int>; the 7 used below
// is a value outside these three.
constexpr int kPublic = NLM_NETWORK_CATEGORY_PUBLIC;
constexpr int kPrivate = NLM_NETWORK_CATEGORY_PRIVATE;
constexpr int kDomain = NLM_NETWORK_CATEGORY_DOMAIN_AUTHENTICATED;

// Answers from a network list that did answer, with one optional category per connected network.
NetworkAnswers ListedNetworks(std::vector<std::optional<int>> categories, bool standIn = false) {
    NetworkAnswers answers;
    answers.networkListAnswered = true;
    answers.networkListIsStandIn = standIn;
    answers.categories = std::move(categories);
    return answers;
}

TEST(NetworkAnswers, TheCategoryIsClaimedOnlyWhenEveryNetworkTold) {
    // A private category with networkListAnswered cleared: the verdict must come from the flag,
    // not from the listed categories.
    NetworkAnswers failed = ListedNetworks({kPrivate});
    failed.networkListAnswered = false;
    const struct {
        const char* what;
        NetworkAnswers answers;
        const char* category;
    } cases[] = {
        {"the list did not answer", failed, ""},
        {"Wine's list: public, whatever the network", ListedNetworks({kPublic}, true), ""},
        {"no connected network", ListedNetworks({}), ""},
        {"private", ListedNetworks({kPrivate}), "private"},
        {"domain", ListedNetworks({kDomain}), "domain"},
        {"public", ListedNetworks({kPublic}), "public"},
        {"a public one among private ones", ListedNetworks({kPrivate, kPublic, kPrivate}), "public"},
        {"a domain one beside a private one", ListedNetworks({kPrivate, kDomain}), "domain"},
        {"one did not tell: it may be public", ListedNetworks({kPrivate, std::nullopt}), ""},
        {"one did not tell, another is public", ListedNetworks({std::nullopt, kPublic}), "public"},
        {"a category this program does not know", ListedNetworks({kPrivate, 7}), ""},
    };
    for (const auto& c : cases) {
        // A public network anywhere wins, even beside one that did not tell. Otherwise any untold
        // or unknown category leaves the verdict empty, and domain outranks private. For example,
        // {kPrivate, kDomain} gives "domain" and {kPrivate, nullopt} gives "".
        EXPECT_EQ(JudgeNetworkAnswers(c.answers, kProgram).category, c.category) << c.what;
    }
}

TEST(NetworkAnswers, AFirewallRuleCountsWhenItLetsPhonesInToThisProgram) {
    // The rule the judge counts: all three flags true and this program's path.
    const FirewallRuleAnswer telora{true, true, true, kProgram};
    // Takes the rule by value, so each variant below changes a copy and telora stays as it is.
    const auto with = [](FirewallRuleAnswer rule, auto change) {
        change(rule);
        return rule;
    };
    // The path matches regardless of letter case, as the expected true below shows.
    const FirewallRuleAnswer otherCase = with(telora, [](auto& r) { r.application = L"c:\\PROGRAM FILES\\telora\\TELORA.EXE"; });
    const FirewallRuleAnswer disabled = with(telora, [](auto& r) { r.enabled = false; });
    const FirewallRuleAnswer outbound = with(telora, [](auto& r) { r.inbound = false; });
    const FirewallRuleAnswer blocks = with(telora, [](auto& r) { r.allows = false; });
    const FirewallRuleAnswer otherProgram = with(telora, [](auto& r) { r.application = L"C:\\Tools\\Telora.exe"; });
    // A path that only starts with the program's path must not match; the comparison is over the
    // whole path.
    const FirewallRuleAnswer longerPath = with(telora, [](auto& r) { r.application += L".bak"; });
    // An empty application, which applies to every program, is not counted as a rule for this
    // program.
    const FirewallRuleAnswer anyProgram = with(telora, [](auto& r) { r.application.clear(); });
    const struct {
        const char* what;
        bool listed;
        std::vector<FirewallRuleAnswer> rules;
        std::optional<bool> allowed;
    } cases[] = {
        {"the rules could not be walked through (Wine)", false, {telora}, std::nullopt},
        {"no rule at all (a portable copy)", true, {}, false},
        {"the installer's rule", true, {otherProgram, telora}, true},
        {"a path in another case", true, {otherCase}, true},
        {"disabled, outbound, blocking, another program's, an any-program rule", true,
         {disabled, outbound, blocks, otherProgram, longerPath, anyProgram}, false},
    };
    // Every case runs on a private network, so only the rules and whether they were listed change
    // the answer.
    for (const auto& c : cases) {
        NetworkAnswers answers = ListedNetworks({kPrivate});
        answers.rulesListed = c.listed;
        answers.rules = c.rules;
        // firewallRule is nullopt when the rules were not listed, even if some are present; it is
        // false when they were listed and none qualifies.
        EXPECT_EQ(JudgeNetworkAnswers(answers, kProgram).firewallRule, c.allowed) << c.what;
    }
}

// The time PlayedNow returns. The test moves the reader's clock by assigning to this, and it
// persists between tests in this file.
NetworkFactsReader::Clock::time_point playedNow;
NetworkFactsReader::Clock::time_point PlayedNow() { return playedNow; }

TEST(NetworkFactsReader, AsksTheSystemAgainOnlyOnceTheAnswerIsOld) {
    int asked = 0;
    std::vector<std::optional<int>> categories{kPrivate};
    // The reader takes the call that asks the system, the program path and the clock; here the
    // call counts itself and replays whatever categories holds at that moment.
    NetworkFactsReader reader(
        [&] {
            ++asked;
            return ListedNetworks(categories);
        },
        kProgram, &PlayedNow);
    // The played clock starts an hour past its epoch; the first Read still asks the system, as
    // asked reaching 1 below shows.
    playedNow = NetworkFactsReader::Clock::time_point{} + std::chrono::hours(1);
    EXPECT_EQ(reader.Read().category, "private");
    categories = {kPublic};
    // One millisecond short of kKeptFor, the cached private answer is still returned, although the
    // system would now say public.
    playedNow += NetworkFactsReader::kKeptFor - std::chrono::milliseconds(1);
    EXPECT_EQ(reader.Read().category, "private");
    EXPECT_EQ(asked, 1);
    // Once the answer is exactly kKeptFor old, Read asks again and returns the new public
    // category.
    playedNow += std::chrono::milliseconds(1);
    EXPECT_EQ(reader.Read().category, "public");
    EXPECT_EQ(asked, 2);
}

bool UnderWine() {
    // ntdll.dll is already loaded in every Win32 process, so GetModuleHandleW looks it up without
    // loading anything.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Only the Wine layer's ntdll exports wine_get_version; a non-null FARPROC converts to true.
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// Wine's network list files every network as public and its firewall keeps
// no rules it could list: the reader must claim neither.
TEST(NetworkFactsReader, UnderWineClaimsNothing) {
    // On real Windows the answers depend on the machine, so there is nothing fixed to check.
    if (!UnderWine()) GTEST_SKIP() << "Windows answers for itself";
    const NetworkAnswers answers = AskWindowsAboutNetwork();
    // The list does answer and names at least one network, so the empty verdict below comes from
    // the judgement, not from a silent list.
    EXPECT_TRUE(answers.networkListAnswered);
    EXPECT_FALSE(answers.categories.empty());
    // A reader built without arguments must reach the same verdict, claiming neither a category
    // nor a firewall rule.
    const NetworkFacts facts = NetworkFactsReader().Read();
    EXPECT_EQ(facts.category, "");
    EXPECT_EQ(facts.firewallRule, std::nullopt);
}

}  // namespace
}  // namespace telora

#include "host/web/NetworkFactsReader.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <netlistmgr.h>
// The firewall policy's class id is declared, not defined, by its header.
#include <initguid.h>
#include <netfw.h>

#include "common/Handles.h"

namespace telora {
namespace {

// Wine's network list answers every question about a network's category
// with "public" (measured with Wine 8.0: S_OK and public for each of its
// networks, the loopback one among them, while their names are not
// implemented); Windows' answers are believed.
bool RunningUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void AskNetworkList(NetworkAnswers& answers) {
    ComPtr<INetworkListManager> manager;
    if (FAILED(::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(INetworkListManager), manager.putVoid()))) {
        return;
    }
    ComPtr<IEnumNetworks> networks;
    if (FAILED(manager->GetNetworks(NLM_ENUM_NETWORK_CONNECTED, networks.put())) || !networks) return;
    // A PC is on a handful of networks; the bound keeps a misbehaving list
    // from holding the worker.
    constexpr int kMostNetworks = 64;
    for (int listed = 0; listed < kMostNetworks; ++listed) {
        ComPtr<INetwork> network;
        ULONG fetched = 0;
        const HRESULT next = networks->Next(1, network.put(), &fetched);
        if (FAILED(next)) return;
        if (next != S_OK || fetched != 1 || !network) break;
        NLM_NETWORK_CATEGORY category = NLM_NETWORK_CATEGORY_PUBLIC;
        answers.categories.push_back(SUCCEEDED(network->GetCategory(&category)) ? std::optional<int>(category)
                                                                                  : std::nullopt);
    }
    answers.networkListAnswered = true;
    answers.networkListIsStandIn = RunningUnderWine();
}

std::wstring Expanded(BSTR text) {
    if (!text || !*text) return {};
    const DWORD length = ::ExpandEnvironmentStringsW(text, nullptr, 0);
    if (length == 0) return text;
    std::wstring expanded(length, L'\0');
    const DWORD written = ::ExpandEnvironmentStringsW(text, expanded.data(), length);
    if (written == 0 || written > length) return text;
    expanded.resize(written - 1);
    return expanded;
}

std::optional<FirewallRuleAnswer> RuleOf(IUnknown* item) {
    ComPtr<INetFwRule> rule;
    if (!item || FAILED(item->QueryInterface(__uuidof(INetFwRule), rule.putVoid())) || !rule) return std::nullopt;
    FirewallRuleAnswer answer;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
    NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
    UniqueBstr application;
    if (FAILED(rule->get_Enabled(&enabled)) || FAILED(rule->get_Direction(&direction)) ||
        FAILED(rule->get_Action(&action)) || FAILED(rule->get_ApplicationName(application.put()))) {
        return std::nullopt;
    }
    answer.enabled = enabled != VARIANT_FALSE;
    answer.inbound = direction == NET_FW_RULE_DIR_IN;
    answer.allows = action == NET_FW_ACTION_ALLOW;
    answer.application = Expanded(application.get());
    return answer;
}

void AskFirewall(NetworkAnswers& answers) {
    ComPtr<INetFwPolicy2> policy;
    if (FAILED(::CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                  policy.putVoid()))) {
        return;
    }
    ComPtr<INetFwRules> rules;
    if (FAILED(policy->get_Rules(rules.put())) || !rules) return;
    // Walked, not counted: Wine counts no rule at all but cannot walk them
    // (measured: a count of 0, E_NOTIMPL for the enumerator), and "no rule"
    // would be a claim.
    ComPtr<IUnknown> enumerator;
    ComPtr<IEnumVARIANT> items;
    if (FAILED(rules->get__NewEnum(enumerator.put())) || !enumerator ||
        FAILED(enumerator->QueryInterface(IID_IEnumVARIANT, items.putVoid())) || !items) {
        return;
    }
    // A managed PC may carry thousands of rules; past this many the answer
    // stays unknown rather than holding the worker.
    constexpr int kMostRules = 20000;
    for (int walked = 0;; ++walked) {
        if (walked == kMostRules) return;
        UniqueVariant item;
        ULONG fetched = 0;
        const HRESULT next = items->Next(1, item.get(), &fetched);
        if (FAILED(next)) return;
        if (next != S_OK || fetched != 1) break;
        IUnknown* object = item->vt == VT_DISPATCH ? item->pdispVal : item->vt == VT_UNKNOWN ? item->punkVal : nullptr;
        if (const std::optional<FirewallRuleAnswer> rule = RuleOf(object)) answers.rules.push_back(*rule);
    }
    answers.rulesListed = true;
}

}  // namespace

NetworkAnswers AskWindowsAboutNetwork() {
    NetworkAnswers answers;
    // A worker without a message loop: the free-threaded apartment. A thread
    // that has COM already keeps its own.
    const ComApartment com(COINIT_MULTITHREADED);
    AskNetworkList(answers);
    AskFirewall(answers);
    return answers;
}

std::wstring RunningProgramPath() {
    // The longest path the system knows has 32767 units.
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return path;
}

NetworkFactsReader::NetworkFactsReader(std::function<NetworkAnswers()> ask, std::wstring programPath,
                                       Clock::time_point (*now)())
    : ask_(std::move(ask)), programPath_(std::move(programPath)), now_(now) {}

NetworkFacts NetworkFactsReader::Read() {
    std::lock_guard<std::mutex> hold(lock_);
    const Clock::time_point now = now_();
    if (!kept_ || now - keptAt_ >= kKeptFor) {
        kept_ = JudgeNetworkAnswers(ask_(), programPath_);
        keptAt_ = now;
    }
    return *kept_;
}

}  // namespace telora

/*
 * Turns the answers the reader gathered into the pairing view's facts. The category is left empty
 * whenever a network's category is uncertain. The firewall fact stays unknown unless the rules
 * were walked through.
 */
#include "host/web/NetworkAnswers.h"

#include <windows.h>
#include <netlistmgr.h>

#include <algorithm>

namespace telora {
namespace {

std::string CategoryOf(const NetworkAnswers& answers) {
    // An empty list gives the empty category, not "private".
    if (!answers.networkListAnswered || answers.networkListIsStandIn || answers.categories.empty()) return {};
    const auto any = [&](int category) {
        return std::any_of(answers.categories.begin(), answers.categories.end(),
                           [category](const std::optional<int>& told) { return told == category; });
    };
    // Public wins even when another network did not tell: {public, none} gives "public".
    if (any(NLM_NETWORK_CATEGORY_PUBLIC)) return "public";
    // A network that did not tell holds nullopt, which equals no category. {private, none}
    // therefore gives empty, since that network could be public.
    const bool allKnown = std::all_of(answers.categories.begin(), answers.categories.end(), [](const auto& told) {
        return told == NLM_NETWORK_CATEGORY_PRIVATE || told == NLM_NETWORK_CATEGORY_DOMAIN_AUTHENTICATED;
    });
    if (!allKnown) return {};
    // The installer's rule covers private networks alone: a domain network
    // among them is the one to tell of.
    return any(NLM_NETWORK_CATEGORY_DOMAIN_AUTHENTICATED) ? "domain" : "private";
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    // An empty rule path, meaning any program, never counts as this program. The comparison is
    // ordinal and ignores case.
    return !a.empty() && ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

NetworkFacts JudgeNetworkAnswers(const NetworkAnswers& answers, const std::wstring& programPath) {
    NetworkFacts facts;
    facts.category = CategoryOf(answers);
    // Left unset, the rule stays unknown. Once the rules were walked, no matching rule gives
    // false.
    if (answers.rulesListed) {
        facts.firewallRule = std::any_of(answers.rules.begin(), answers.rules.end(), [&](const FirewallRuleAnswer& rule) {
            return rule.enabled && rule.inbound && rule.allows && SamePath(rule.application, programPath);
        });
    }
    return facts;
}

}  // namespace telora

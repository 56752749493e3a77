// What Windows answered about the network and the firewall, as the reader
// got it, and what those answers mean for the pairing view. The reader
// (NetworkFactsReader) asks; this part only judges, so tests play each answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/web/NetworkFacts.h"

namespace telora {

// One rule of the firewall, as far as it matters for phones coming in.
struct FirewallRuleAnswer {
    bool enabled = false;
    bool inbound = false;
    bool allows = false;
    std::wstring application;  // the program's path, environment variables expanded; empty: any program
};

struct NetworkAnswers {
    // The network list answered (the list manager was made and listed the
    // connected networks).
    bool networkListAnswered = false;
    // The list answers, but with a stand-in's answers: Wine files every
    // network as public whatever it is.
    bool networkListIsStandIn = false;
    // Each connected network's category (NLM_NETWORK_CATEGORY); none where
    // the network did not tell.
    std::vector<std::optional<int>> categories;
    // The firewall's rules could be walked through.
    bool rulesListed = false;
    std::vector<FirewallRuleAnswer> rules;
};

// The category: "public" when any connected network is public (a phone may
// come over that one), else "domain" when any is, else "private"; empty when
// the list did not answer, is a stand-in, lists no network, or a network
// that did not tell could be a public one. The firewall rule: whether an
// enabled inbound rule allows this program (by its path, case ignored);
// none when the rules could not be walked through.
NetworkFacts JudgeNetworkAnswers(const NetworkAnswers& answers, const std::wstring& programPath);

}  // namespace telora

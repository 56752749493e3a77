// What Windows tells of the network a phone would come over, read through the
// network list manager and the firewall policy, for the pairing view. It is
// asked on the server's workers, whose threads have no COM of their own: each
// read brings COM up on the calling thread for its length. The view asks
// every few seconds, so an answer is kept for a while rather than asked of
// the system each time.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "host/web/NetworkAnswers.h"
#include "host/web/NetworkFacts.h"

namespace telora {

// The system's answers, asked now on the calling thread.
NetworkAnswers AskWindowsAboutNetwork();

// The path of the running program, as firewall rules name it.
std::wstring RunningProgramPath();

class NetworkFactsReader {
public:
    using Clock = std::chrono::steady_clock;
    // Long enough that a polling view asks the system now and then, short
    // enough that a network changed to private shows within a poll or two.
    static constexpr std::chrono::seconds kKeptFor{5};

    explicit NetworkFactsReader(std::function<NetworkAnswers()> ask = &AskWindowsAboutNetwork,
                                std::wstring programPath = RunningProgramPath(),
                                Clock::time_point (*now)() = &Clock::now);

    // The facts, asked of the system at most once every kKeptFor; callers
    // on several threads wait for the one asking.
    NetworkFacts Read();

private:
    std::function<NetworkAnswers()> ask_;
    std::wstring programPath_;
    Clock::time_point (*now_)();
    std::mutex lock_;
    std::optional<NetworkFacts> kept_;  // under lock_
    Clock::time_point keptAt_;          // under lock_
};

}  // namespace telora

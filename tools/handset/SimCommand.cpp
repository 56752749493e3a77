/*
 * Turns one line of the simulator's command language into a SimCommand. Line endings and leading
 * blanks are dropped, the first blank-delimited word is matched as the verb without regard to
 * case, and the rest is read as that verb's argument. Parse errors do not throw: they come back as
 * an Invalid command carrying a message. Blank lines and comment lines come back as the default
 * Nothing command. SimCommandHelp returns the fixed text that describes the same grammar to the
 * user.
 */
#include "tools/handset/SimCommand.h"

#include <cwctype>

namespace telora::handset {

namespace {

// Only space and tab count as blanks; ParseSimCommand strips line endings separately.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view TrimBlanks(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Case folding goes through towupper, so for non-ASCII letters the result follows the C library's
// current locale.
std::wstring Upper(std::wstring_view text) {
    std::wstring result(text);
    for (auto& c : result) c = static_cast<wchar_t>(std::towupper(c));
    return result;
}

// Decimal milliseconds, at most nine digits.
bool ParseMilliseconds(std::wstring_view text, DWORD& value) {
    // Nine digits cap the value at 999999999, which fits a 32-bit DWORD, so the accumulation below
    // cannot overflow. An empty string or a longer one such as "1000000000" is rejected.
    if (text.empty() || text.size() > 9) return false;
    DWORD result = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        result = result * 10 + static_cast<DWORD>(c - L'0');
    }
    // value is written only on success, so a failed parse leaves the caller's variable as it was.
    value = result;
    return true;
}

SimCommand Invalid(std::wstring error) {
    SimCommand command;
    command.verb = SimVerb::Invalid;
    command.error = std::move(error);
    return command;
}

}  // namespace

SimCommand ParseSimCommand(std::wstring_view line, DWORD defaultTimeoutMs) {
    while (!line.empty() && (line.back() == L'\r' || line.back() == L'\n')) line.remove_suffix(1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    // An empty line, or one starting with # after leading blanks, yields the default command,
    // whose verb is Nothing.
    if (line.empty() || line.front() == L'#') return {};

    std::size_t verbEnd = 0;
    while (verbEnd < line.size() && !IsBlank(line[verbEnd])) ++verbEnd;
    const std::wstring verb = Upper(line.substr(0, verbEnd));
    // The argument of "send" is taken verbatim after one separating blank:
    // a greeting with capabilities ends in a blank that must reach the host.
    const std::wstring_view raw = verbEnd < line.size() ? line.substr(verbEnd + 1) : std::wstring_view();
    // Every verb except send uses the trimmed argument; send uses raw. So "send A " keeps its
    // trailing blank, while "send" alone, or "send" followed by a single blank, gives an empty raw
    // and is rejected.
    const std::wstring_view argument = TrimBlanks(raw);

    SimCommand command;
    if (verb == L"SEND") {
        if (raw.empty()) return Invalid(L"send needs a text");
        command.verb = SimVerb::Send;
        command.text = std::wstring(raw);
    } else if (verb == L"GREET") {
        command.verb = SimVerb::Greet;
        if (!argument.empty()) {
            command.explicitCapabilities = true;
            // "plain" in any case means an explicit greeting with an empty capability list. This
            // differs from a bare greet, whose explicitCapabilities stays false.
            if (Upper(argument) != L"PLAIN") {
                std::wstring_view rest = argument;
                while (!rest.empty()) {
                    // Splits on dashes and upper-cases each part: "esf-abc" gives ESF then ABC. A
                    // leading dash, a doubled dash such as "esf--x", or a token with an inner
                    // blank gives an empty or blank token and is rejected.
                    const auto dash = rest.find(L'-');
                    const auto token = rest.substr(0, dash);
                    if (token.empty() || token.find_first_of(L" \t") != std::wstring_view::npos) {
                        return Invalid(L"greet takes \"plain\" or capabilities joined by \"-\", e.g. greet esf");
                    }
                    command.capabilities.push_back(Upper(token));
                    if (dash == std::wstring_view::npos) break;
                    rest.remove_prefix(dash + 1);
                    if (rest.empty()) return Invalid(L"greet: empty capability after \"-\"");
                }
            }
        }
    } else if (verb == L"WAIT" || verb == L"EXPECT") {
        command.verb = verb == L"WAIT" ? SimVerb::Wait : SimVerb::Expect;
        if (argument.empty()) return Invalid(std::wstring(command.verb == SimVerb::Wait ? L"wait" : L"expect") + L" needs a message pattern");
        command.text = std::wstring(argument);
        command.milliseconds = defaultTimeoutMs;
        // The last blank-separated word is taken as a time-out only when it is all digits, at most
        // nine. For example, "expect OK 500" gives pattern OK and 500 ms, while "expect OK" keeps
        // the whole text and defaultTimeoutMs.
        const auto lastBlank = argument.find_last_of(L" \t");
        DWORD timeout = 0;
        if (lastBlank != std::wstring_view::npos && ParseMilliseconds(argument.substr(lastBlank + 1), timeout)) {
            command.text = std::wstring(TrimBlanks(argument.substr(0, lastBlank)));
            command.milliseconds = timeout;
        }
    } else if (verb == L"SLEEP") {
        command.verb = SimVerb::Sleep;
        // sleep has no default: a missing or non-numeric argument is an error.
        if (!ParseMilliseconds(argument, command.milliseconds)) return Invalid(L"sleep needs milliseconds");
    } else if (verb == L"QUIT" || verb == L"EXIT") {
        command.verb = SimVerb::Quit;
    } else if (verb == L"HELP" || verb == L"?") {
        command.verb = SimVerb::Help;
    } else {
        // The message quotes the verb as typed, not upper-cased.
        return Invalid(L"unknown command \"" + std::wstring(line.substr(0, verbEnd)) + L"\" (try help)");
    }
    return command;
}

const wchar_t* SimCommandHelp() {
    return L"commands:\n"
           L"  greet [plain | CAP[-CAP...]]  greet (as --esf says, or as given) and\n"
           L"                                wait for the first NEXT\n"
           L"  send TEXT                     TEXT and a NUL unit, e.g. send CURRENTWINDOW:\n"
           L"  expect PATTERN [ms]           the next message must match, else it fails\n"
           L"  wait PATTERN [ms]             skip messages until one matches (a time-out\n"
           L"                                is only reported)\n"
           L"  sleep ms                      pause\n"
           L"  quit                          end\n"
           L"A PATTERN is a message as printed after \"< \"; a final * matches any rest.\n"
           L"greet and send drop the messages that no expect or wait has taken, so an\n"
           L"expect after a send looks at the answer to that send.";
}

}  // namespace telora::handset

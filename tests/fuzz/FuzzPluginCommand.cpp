// The plug-in's reading of any handset message: the split at the first ":",
// the window query's class, the launch's parts, the key tokens and the slide
// jump.
#include "common/WideText.h"
#include "plugin/CommandText.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace telora;
    const std::wstring message = fuzz::UpToNul(fuzz::Units(data, size));
    const std::wstring text = UpperAsciiLetters(message);
    const auto parts = ReadCommand(message);
    const std::wstring rest = parts ? parts->rest : text;

    const std::wstring windowClass = WindowQueryClass(rest);
    if (windowClass.size() > rest.size()) __builtin_trap();

    const LaunchRequest launch = ParseLaunch(rest);
    if (launch.program.size() + launch.argument.size() + launch.remainder.size() > rest.size()) __builtin_trap();
    const std::wstring parameters = LaunchParameters(launch.argument);
    if (parameters.size() != launch.argument.size() + 2) __builtin_trap();

    const auto tokens = SplitKeyTokens(rest);
    const auto codes = ParseKeyCombination(rest);
    if (codes && codes->size() != tokens.size()) __builtin_trap();
    for (const auto& token : tokens) ParseKeyToken(token);
    IsShowToggle(rest);
    IsScreenBlanking(rest);
    if (IsSlideJump(rest)) SlideJumpNumber(rest);
    return 0;
}

// The text rules of the plug-in's command vocabulary: how a handset message
// is split, what a launch names, which keys a key command presses. Pure
// functions over upper-cased text, with no window, port or PowerPoint.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace telora {

// The class that stands for "whichever PowerPoint frame exists".
inline constexpr wchar_t kFrameAlias[] = L"PP11FRAMECLASS";
// Frame classes in the order they are looked for: version 12 after 9 to 11,
// then the one frame class of PowerPoint 2010 and later.
inline constexpr const wchar_t* kFrameProbeOrder[] = {
    L"PP11FRAMECLASS", L"PP10FRAMECLASS", L"PP9FRAMECLASS", L"PP12FRAMECLASS", L"PPTFrameClass"};
// The window of a running slide show.
inline constexpr wchar_t kShowClass[] = L"screenClass";

// Window class names are compared without regard to the case of their
// letters a to z, as the handset's text is folded: it sends them upper-cased.
bool SameWindowClass(const std::wstring& a, const wchar_t* b);
// A frame class of the probe order or the slide show's class.
bool IsPowerPointWindowClass(const std::wstring& windowClass);
// Key command target that leaves the focus where it is.
inline constexpr wchar_t kCurrentFocusTarget[] = L"OS";

inline constexpr std::uint8_t kKeyF5 = 0x74;

struct CommandParts {
    std::wstring head;  // before the first ":"; empty when the text has no head
    std::wstring rest;  // after the first ":", or the whole text
};
// Splits a message at its first ":" when that stands after the first unit.
// Empty when a head is followed by nothing: such a message is not a command.
std::optional<CommandParts> SplitCommand(const std::wstring& text);
// How the plug-in reads a handset message: upper-cased the way the host's
// command reader folds it (a to z only, whatever the locale), so both sides
// take the same text for the same command, then split.
std::optional<CommandParts> ReadCommand(const std::wstring& text);

// The window class a window query asks about: the text before a ";" that
// does not stand first.
std::wstring WindowQueryClass(const std::wstring& rest);

struct LaunchRequest {
    std::wstring program;
    std::wstring argument;
    std::wstring remainder;  // a further command to run after the launch
};
// Reads program ":" argument ["<" remainder] from the text after "CALL:".
LaunchRequest ParseLaunch(const std::wstring& rest);
// The launch parameters: the argument between double quotes, even when empty,
// so a file path with blanks stays one parameter.
std::wstring LaunchParameters(const std::wstring& argument);

// Splits key text at each "+" that does not stand first; the last token may
// be empty.
std::vector<std::wstring> SplitKeyTokens(const std::wstring& keys);
// A virtual-key code written the way "%x" reads it: blanks, an optional sign,
// an optional "0X", then hex digits; what follows the digits is ignored.
// Empty when there are no digits.
std::optional<std::uint8_t> ParseKeyToken(const std::wstring& token);
// Every token's key code in order; empty when any token is not a number, so
// that a half-understood combination presses nothing at all.
std::optional<std::vector<std::uint8_t>> ParseKeyCombination(const std::wstring& keys);

// F5 or Esc alone: starts or ends the show, whichever is needed.
bool IsShowToggle(const std::wstring& keys);
bool IsSlideJump(const std::wstring& keys);
// B or W: black or white screen, which only works during a show.
bool IsScreenBlanking(const std::wstring& keys);
// The slide number of a jump: the decimal number after "GOTO" as the C
// library reads it; 0 when there is none.
int SlideJumpNumber(const std::wstring& keys);

}  // namespace telora

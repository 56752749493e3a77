// Pure text logic of the handset commands: preparing a received text,
// deciding which command it is, and taking a "LIB:" command apart.
#pragma once

#include <string>

namespace telora {

// What the command reader does with one received text. The order of the
// enumerators is the order in which the rules are tried.
enum class CommandKind {
    Greeting,      // contains "KEMUTEST"
    ListingStop,   // contains "KEMUSTOP", only while the handset announced ESF
    Binding,       // begins with "LIB:"
    WindowQuery,   // begins with "CURRENTWINDOW:"
    ListingStart,  // begins with "TYPE:"
    Presentation,  // anything else: for the plug-in
};

// The first matching rule wins; the text must already be upper-cased.
CommandKind ClassifyCommand(const wchar_t* text, bool esfCapability);

inline constexpr wchar_t kTypePrefix[] = L"TYPE:";
inline constexpr int kTypePrefixUnits = 5;

// A presentation command that opens the slide-text channel before the
// plug-in sees it, or closes it afterwards.
bool OpensSlideText(const wchar_t* text);   // contains "<PPT>"
bool ClosesSlideText(const wchar_t* text);  // contains "<NOPPT>"

// Ends the text after the last whole UTF-16 unit of a read of byteCount
// bytes and upper-cases a-z in place (no other unit changes, whatever the
// locale). The buffer must hold byteCount / 2 + 1 units.
void PrepareReceivedText(wchar_t* buffer, int byteCount);

// "LIB:" module "," export. The module runs from unit 4 to the first comma;
// the export is everything after it, further commas and blanks included.
// Without a comma the module is empty and the export is the whole text.
struct BindCommand {
    std::wstring module;
    std::wstring exportName;
};
BindCommand SplitBindCommand(const wchar_t* text);

}  // namespace telora

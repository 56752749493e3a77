/*
 * Decides what each received handset text asks for and splits bind commands into module and
 * export. Received text is terminated and upper-cased first, so the tests can match upper-case
 * literals; the first matching rule wins.
 */
#include "host/protocol/CommandText.h"

#include "common/WideText.h"
#include "host/core/HandsetText.h"

namespace telora {

CommandKind ClassifyCommand(const wchar_t* text, bool esfCapability) {
    // This test comes first, so a text holding the greeting marker is a greeting even when it
    // begins with another prefix.
    if (Contains(text, L"KEMUTEST")) return CommandKind::Greeting;
    if (esfCapability && Contains(text, L"KEMUSTOP")) return CommandKind::ListingStop;
    if (StartsWith(text, L"LIB:")) return CommandKind::Binding;
    if (StartsWith(text, L"CURRENTWINDOW:")) return CommandKind::WindowQuery;
    if (StartsWith(text, kTypePrefix)) return CommandKind::ListingStart;
    return CommandKind::Presentation;
}

bool OpensSlideText(const wchar_t* text) { return Contains(text, L"<PPT>"); }

bool ClosesSlideText(const wchar_t* text) { return Contains(text, L"<NOPPT>"); }

void PrepareReceivedText(wchar_t* buffer, int byteCount) {
    if (!buffer || byteCount < 0) return;
    TerminateReceivedText(buffer, byteCount);
    UpperAsciiLettersInPlace(buffer);
}

BindCommand SplitBindCommand(const wchar_t* text) {
    BindCommand command;
    if (!text) return command;
    const std::wstring whole(text);
    const size_t comma = whole.find(L',');
    if (comma == std::wstring::npos) {
        command.exportName = whole;
        return command;
    }
    const size_t moduleStart = 4;  // after "LIB:"
    // For "LIB:M,F" the comma sits at 5, giving module "M"; for "LIB:,F" it sits at 4, and the
    // module stays empty.
    if (comma > moduleStart) command.module = whole.substr(moduleStart, comma - moduleStart);
    command.exportName = whole.substr(comma + 1);
    return command;
}

}  // namespace telora

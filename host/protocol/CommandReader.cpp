#include "host/protocol/CommandReader.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "host/core/AppMessages.h"
#include "host/core/HandsetText.h"
#include "host/protocol/CommandText.h"
#include "res/StringIds.h"

namespace telora {

void CommandReader::Reply(const wchar_t* text) {
    // A reply that cannot be sent is not worth ending the session for.
    handset_.SendText(text, static_cast<int>(std::wcslen(text)));
}

void CommandReader::AnswerGreeting(const wchar_t* text) {
    if (!ParseHandshake(text, handset_)) return;
    for (int i = 0; i < 5; ++i) Reply(L"NEXT");
}

void CommandReader::StopListing() {
    listing_.StopListing();
    // The listing sends nothing more once stopped, so this is the handset's confirmation.
    Reply(L"FILEPATH:END");
}

// false when the binding failed and the reader must end.
bool CommandReader::Bind(const wchar_t* text) {
    // The first plug-in named stays in use for the life of the program.
    if (plugin_.bound()) return true;
    if (plugin_.BindPlugin(text)) return true;
    NotifyUser({nullptr, IDS_PLUGIN_LOAD_FAILED, IDS_APP_TITLE, MB_OK});
    return false;
}

void CommandReader::AnswerWindowQuery(const wchar_t* text, int byteCount) {
    // The handset waits for an answer, so a query without a plug-in is answered "no".
    const bool yes = plugin_.CallPlugin(text, byteCount) != 0;
    Reply(yes ? L"CURRENTWINDOW:TRUE" : L"CURRENTWINDOW:FALSE");
}

void CommandReader::PassToPlugin(const wchar_t* text, int byteCount) {
    // The plug-in starts its capture inside the "<PPT>" call, so the channel
    // must exist before; on "<NOPPT>" it stops writing before the channel goes.
    if (OpensSlideText(text)) {
        if (slideText_.relayRecorded()) slideText_.CloseSlideTextChannel();
        slideText_.OpenSlideTextChannel();
    }
    plugin_.CallPlugin(text, byteCount);
    if (ClosesSlideText(text)) slideText_.CloseSlideTextChannel();
}

DWORD CommandReader::Run(const StopFlag& stop) {
    std::vector<wchar_t> buffer(kReceiveCapacityUnits + 1);
    wchar_t* text = buffer.data();
    const size_t bufferBytes = buffer.size() * sizeof(wchar_t);

    for (;;) {
        if (stop.raised()) return kReaderStopped;

        std::memset(text, 0, bufferBytes);
        const int byteCount = handset_.ReadMessage(text, kReceiveCapacityUnits);
        if (byteCount < 0) {
            NotifyUser({window_.window(), IDS_READ_FAILED, IDS_APP_TITLE, MB_OK});
            return kReaderFailed;
        }
        if (byteCount == 0) continue;

        PrepareReceivedText(text, byteCount);
        switch (ClassifyCommand(text, handset_.esfCapability())) {
            case CommandKind::Greeting:
                AnswerGreeting(text);
                break;
            case CommandKind::ListingStop:
                StopListing();
                break;
            case CommandKind::Binding:
                if (!Bind(text)) return kReaderFailed;
                break;
            case CommandKind::WindowQuery:
                AnswerWindowQuery(text, byteCount);
                break;
            case CommandKind::ListingStart:
                listing_.StartListing(text + kTypePrefixUnits);
                break;
            case CommandKind::Presentation:
                PassToPlugin(text, byteCount);
                break;
        }
    }
}

bool CommandReader::StartReader() {
    if (worker_.recorded()) return false;
    return worker_.Start([this](const StopFlag& stop) { return Run(stop); });
}

DWORD CommandReader::StopReader() {
    // The order matters: the reader tests its stop flag after every read, and
    // the abort ends the read it may be waiting in.
    worker_.RequestStop();
    handset_.AbortTransfers();
    return worker_.Join();
}

}  // namespace telora

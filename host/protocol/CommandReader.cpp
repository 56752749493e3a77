#include "host/protocol/CommandReader.h"

#include <cstring>
#include <cwchar>

#include "common/Handles.h"
#include "host/link/LinkState.h"
#include "host/link/SerialLink.h"
#include "host/protocol/CommandText.h"
#include "host/protocol/Handshake.h"
#include "host/protocol/ProtocolState.h"
#include "host/ui/AppMessages.h"
#include "host/ui/HostDialog.h"
#include "res/StringIds.h"

namespace telora {
namespace {

enum ReaderResult : DWORD { kReaderFailed = 0, kReaderStopped = 1 };

// Whoever stops the reader waits for this event, so it must be set however
// the thread ends.
class ExitSignal {
public:
    ExitSignal() = default;
    ~ExitSignal() {
        if (Protocol().ReaderExitEvent) ::SetEvent(Protocol().ReaderExitEvent.get());
    }
    ExitSignal(const ExitSignal&) = delete;
    ExitSignal& operator=(const ExitSignal&) = delete;
};

void Reply(HostDialog& dialog, const wchar_t* text) {
    // A reply that cannot be sent is not worth ending the session for.
    dialog.serialLink->SendText(text, static_cast<int>(std::wcslen(text)));
}

void AnswerGreeting(HostDialog& dialog, const wchar_t* text) {
    if (!ParseHandshake(text)) return;
    for (int i = 0; i < 5; ++i) Reply(dialog, L"NEXT");
}

void StopListing(HostDialog& dialog) {
    if (Protocol().ListingActive == 1) {
        Protocol().ListingStop = 1;
        dialog.listingThread.WaitAndClear();
    }
    // The listing sends nothing more once stopped, so this is the handset's confirmation.
    Reply(dialog, L"FILEPATH:END");
}

// false when the binding failed and the reader must end.
bool Bind(HostDialog& dialog, const wchar_t* text) {
    // The first plug-in named stays in use for the life of the program.
    if (dialog.pluginModule) return true;
    if (dialog.BindPlugin(text)) return true;
    ShowAppMessage({nullptr, IDS_PLUGIN_LOAD_FAILED, IDS_APP_TITLE, MB_OK});
    return false;
}

void AnswerWindowQuery(HostDialog& dialog, const wchar_t* text, int byteCount) {
    // The handset waits for an answer, so a query without a plug-in is answered "no".
    const bool yes = dialog.CallPlugin(text, byteCount) != 0;
    Reply(dialog, yes ? L"CURRENTWINDOW:TRUE" : L"CURRENTWINDOW:FALSE");
}

void StartListing(HostDialog& dialog, const wchar_t* text) {
    Protocol().ListingStop = 0;
    dialog.StartListing(text + kTypePrefixUnits);
}

void PassToPlugin(HostDialog& dialog, const wchar_t* text, int byteCount) {
    // The plug-in starts its capture inside the "<PPT>" call, so the channel
    // must exist before; on "<NOPPT>" it stops writing before the channel goes.
    if (OpensSlideText(text)) {
        if (dialog.relayThread.recorded()) dialog.CloseSlideTextChannel();
        dialog.OpenSlideTextChannel();
    }
    dialog.CallPlugin(text, byteCount);
    if (ClosesSlideText(text)) dialog.CloseSlideTextChannel();
}

}  // namespace

DWORD WINAPI CommandReader(LPVOID argument) {
    ExitSignal exitSignal;
    auto* dialog = static_cast<HostDialog*>(argument);
    if (!dialog || !dialog->serialLink) return kReaderFailed;

    // From here on the reader is the only thread that reads the port.
    dialog->autoSearchWorker.WaitAndClear();
    dialog->connectWorker.WaitAndClear();

    const size_t bufferBytes = (kReceiveCapacityUnits + 1) * sizeof(wchar_t);
    UniqueHeapBlock block(::HeapAlloc(::GetProcessHeap(), 0, bufferBytes));
    if (!block) return kReaderFailed;
    auto* text = static_cast<wchar_t*>(block.get());

    for (;;) {
        if (Protocol().ReaderStop == 1) return kReaderStopped;

        std::memset(text, 0, bufferBytes);
        const int byteCount = dialog->serialLink->ReadText(text, kReceiveCapacityUnits);
        if (byteCount < 0) {
            ShowAppMessage({dialog->window, IDS_READ_FAILED, IDS_APP_TITLE, MB_OK});
            return kReaderFailed;
        }
        if (byteCount == 0) continue;

        PrepareReceivedText(text, byteCount);
        switch (ClassifyCommand(text, Link().EsfCapability == 1)) {
            case CommandKind::Greeting:
                AnswerGreeting(*dialog, text);
                break;
            case CommandKind::ListingStop:
                StopListing(*dialog);
                break;
            case CommandKind::Binding:
                if (!Bind(*dialog, text)) return kReaderFailed;
                break;
            case CommandKind::WindowQuery:
                AnswerWindowQuery(*dialog, text, byteCount);
                break;
            case CommandKind::ListingStart:
                StartListing(*dialog, text);
                break;
            case CommandKind::Presentation:
                PassToPlugin(*dialog, text, byteCount);
                break;
        }
    }
}

bool HostDialog::StartReader() {
    // Two readers on one port would split the handset's messages between them.
    if (readerThread.recorded() || !serialLink) return false;

    serialLink->PurgeInput();
    // Created signalled and reset at once, so it starts non-signalled.
    UniqueHandle exitEvent(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
    if (!exitEvent) return false;
    ::ResetEvent(exitEvent.get());
    Protocol().ReaderExitEvent = std::move(exitEvent);

    if (!StartThread(readerThread, CommandReader, this)) {
        Protocol().ReaderExitEvent.reset();
        return false;
    }
    return true;
}

void HostDialog::StopReader() {
    // The order matters: the reader tests ReaderStop after every read, and
    // abortIo ends the read it may be waiting in.
    Protocol().ReaderStop = 1;
    Link().abortIo = 1;
    if (!readerThread.recorded()) return;

    if (Protocol().ReaderExitEvent) {
        ::WaitForSingleObject(Protocol().ReaderExitEvent.get(), INFINITE);
        ::ResetEvent(Protocol().ReaderExitEvent.get());
        Protocol().ReaderExitEvent.reset();
    } else {
        ::WaitForSingleObject(readerThread.handle.get(), INFINITE);
    }
    readerThread.Clear();
}

}  // namespace telora

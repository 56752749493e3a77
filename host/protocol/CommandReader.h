// The thread that reads every handset message and acts on it: it answers the
// greeting and the window query itself, binds the plug-in, starts and stops
// listings, and hands everything else to the plug-in inside the slide-text
// channel's lifetime.
#pragma once

#include <windows.h>

#include "host/core/WindowLink.h"
#include "common/Worker.h"
#include "host/core/HandsetChannel.h"
#include "host/protocol/FolderListing.h"
#include "host/protocol/PluginHost.h"
#include "host/protocol/SlideTextChannel.h"

namespace telora {

// One read takes at most this many UTF-16 units; the receive buffer has room
// for one more, the terminator.
inline constexpr int kReceiveCapacityUnits = 1024;

enum ReaderResult : DWORD { kReaderFailed = 0, kReaderStopped = 1 };

class CommandReader {
public:
    CommandReader(HandsetChannel& handset, PluginHost& plugin, SlideTextChannel& slideText, FolderListing& listing,
                  const WindowLink& window)
        : handset_(handset), plugin_(plugin), slideText_(slideText), listing_(listing), window_(window) {}
    ~CommandReader() { StopReader(); }
    CommandReader(const CommandReader&) = delete;
    CommandReader& operator=(const CommandReader&) = delete;

    // Starts the reader; whoever made the link has readied its input and
    // reads it no more. false while a reader is recorded: two would split
    // the messages.
    bool StartReader();
    // ReaderStop, the handset's abort, then the wait for the reader's exit
    // event. The reader's result (kReaderStopped, kReaderFailed), or
    // Worker::kNotRecorded.
    DWORD StopReader();

    bool recorded() const { return worker_.recorded(); }
    // Set when the reader has ended, however; null while none is recorded.
    HANDLE exitEvent() const { return worker_.exitEvent(); }
    // The result of a reader that ended by itself, else Worker::kNotRecorded.
    DWORD result() const { return worker_.result(); }

private:
    DWORD Run(const StopFlag& stop);
    void Reply(const wchar_t* text);
    void AnswerGreeting(const wchar_t* text);
    void StopListing();
    bool Bind(const wchar_t* text);
    void AnswerWindowQuery(const wchar_t* text, int byteCount);
    void PassToPlugin(const wchar_t* text, int byteCount);

    HandsetChannel& handset_;
    PluginHost& plugin_;
    SlideTextChannel& slideText_;
    FolderListing& listing_;
    const WindowLink& window_;
    Worker worker_;  // its stop flag is ReaderStop, its exit event ReaderExitEvent
};

}  // namespace telora

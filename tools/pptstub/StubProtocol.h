// Requests and replies on the stand-in's pipe. One request per message, UTF-8:
//
//   status                 -> StubStatus
//   keys                   -> every key message the frame and show windows received
//   clear-keys             forget the keys received so far
//   open <path>            open a deck file (or activate it when already open)
//   close                  close the active presentation
//   activate <name>        make the open presentation of that name active
//   start-show <slide>     start the active presentation's show at that slide
//   custom-show <name> <slide>...  define a custom show of the active presentation's slides, in that
//                          order, set it up to run (SlideShowSettings) and start it, as F5 then does
//   end-show               end the running show
//   retitle <slide> <text> give a slide of the active presentation a new title
//   move <from> <to>       move a slide of the active presentation, as Slide.MoveTo does
//   busy <ms>              refuse incoming automation calls for that long, as a busy PowerPoint does
//   busy-after <member> <ms>  busy for that long once the next call of the member (e.g. CurrentShowPosition) is answered
//   export-time <ms>       how long each Slide.Export keeps the stand-in busy
//   quit                   close the frame, which ends the program
//
// A reply's first line is "ok" or "error <text>"; "key=value" lines follow.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace telora::pptstub {

enum class ShowScreen { Normal, Black, White };
enum class KeyTarget { Frame, Show };

struct KeyRecord {
    unsigned vk = 0;
    bool down = false;
    KeyTarget target = KeyTarget::Frame;
    bool operator==(const KeyRecord& o) const { return vk == o.vk && down == o.down && target == o.target; }
};

struct StubStatus {
    DWORD processId = 0;
    std::wstring frameClass;
    std::vector<std::wstring> presentations;  // names, the active one first
    std::wstring active;                      // empty: no presentation open
    int slideCount = 0;                       // of the active presentation
    int editSlide = 0;                        // of the active presentation, 0 without slides
    bool showRunning = false;
    std::wstring showPresentation;
    int showPosition = 0;                     // the show's length + 1 on the end-of-show screen
    int showSlide = 0;                        // the deck's number of the slide shown; 0 past the end
    ShowScreen screen = ShowScreen::Normal;
    std::wstring lastError;                   // why the last open failed
    long automationCalls = 0;                 // since the stand-in started
    long activePresentationReads = 0;         // Application.ActivePresentation, since it started
    std::vector<int> exportedSlides;          // every Slide.Export, in order, since it started
    long refusedCalls = 0;                    // calls refused while busy, since it started
};

struct StubRequest {
    std::wstring verb;
    std::wstring argument;
};

struct StubReply {
    bool ok = false;
    std::wstring error;                                       // text after "error "
    std::vector<std::pair<std::wstring, std::wstring>> fields;
};

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& bytes);

StubRequest ParseRequest(const std::wstring& line);
std::wstring FormatRequest(const StubRequest& request);

std::wstring FormatReply(const StubReply& reply);
std::optional<StubReply> ParseReply(const std::wstring& text);

StubReply StatusReply(const StubStatus& status);
std::optional<StubStatus> StatusFromReply(const StubReply& reply);

StubReply KeysReply(const std::vector<KeyRecord>& keys);
std::optional<std::vector<KeyRecord>> KeysFromReply(const StubReply& reply);

}  // namespace telora::pptstub

// What the stand-in's PowerPoint holds: the open presentations, the running
// slide show and the keys its windows received. Runs on the UI thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/pptstub/DeckFile.h"
#include "tools/pptstub/StubProtocol.h"

namespace telora::pptstub {

struct Presentation {
    std::wstring path;  // full path as opened, compared to spot a second open
    std::wstring name;  // the file's name as it is on disk
    Deck deck;
    int editSlide = 0;  // 1-based slide in the edit window; 0 when the deck has none
    bool open = true;   // false once closed: its automation objects then raise

    int SlideCount() const { return static_cast<int>(deck.slides.size()); }
};

struct SlideShow {
    std::shared_ptr<Presentation> presentation;
    int position = 1;  // 1..count; count + 1 is the end-of-show screen
    ShowScreen screen = ShowScreen::Normal;
    bool running = true;  // false once ended: its automation objects then raise
};

struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
};

class StubModel {
public:
    using Listener = std::function<void()>;
    // Called after every change, so the windows can follow.
    void SetListener(Listener listener) { listener_ = std::move(listener); }

    // The open presentations, the most recently activated (the active one) first.
    const std::vector<std::shared_ptr<Presentation>>& Presentations() const { return presentations_; }
    std::shared_ptr<Presentation> Active() const;
    std::shared_ptr<SlideShow> Show() const { return show_; }

    // Opens a deck, or activates the presentation already open from the same path.
    std::shared_ptr<Presentation> Open(const std::wstring& path, const std::wstring& name, Deck deck);
    bool Activate(const std::wstring& name);
    bool CloseActive();

    bool StartShow(const std::shared_ptr<Presentation>& presentation, int firstSlide);
    void EndShow();
    bool GotoEditSlide(const std::shared_ptr<Presentation>& presentation, int index);
    bool GotoShowSlide(const std::shared_ptr<SlideShow>& show, int index);
    // The presenter retitles a slide of an open presentation (an edit that
    // is not saved: the file stays as it was).
    // Slide.MoveTo: the slide at from goes to position to, the others close
    // up; every slide keeps its SlideID. A running show stays at its position.
    bool MoveSlide(const std::shared_ptr<Presentation>& presentation, int from, int to);
    bool RetitleSlide(const std::shared_ptr<Presentation>& presentation, int index, const std::wstring& title);

    // A key message that reached the frame or the show window.
    void OnKey(unsigned vk, bool down, KeyTarget target, KeyModifiers modifiers);
    std::vector<KeyRecord> Keys() const { return {keys_.begin(), keys_.end()}; }
    void ClearKeys() { keys_.clear(); }

private:
    void ShowKey(unsigned vk, KeyModifiers modifiers);
    void EditKey(unsigned vk, KeyModifiers modifiers);
    void MoveToFront(std::shared_ptr<Presentation> presentation);
    void Changed() const;

    std::vector<std::shared_ptr<Presentation>> presentations_;
    std::shared_ptr<SlideShow> show_;
    std::deque<KeyRecord> keys_;
    Listener listener_;
};

bool SamePath(const std::wstring& a, const std::wstring& b);

}  // namespace telora::pptstub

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

// PpSlideShowRangeType: what SlideShowSettings.RangeType says a show
// started from the settings shows. The stand-in plays no slide range
// (ppShowSlideRange, 2).
inline constexpr int kShowAll = 1;
inline constexpr int kShowNamedSlideShow = 3;

// A custom show (SlideShowSettings.NamedSlideShows): its slides by SlideID,
// in the order it shows them, so that they follow their slides when the
// deck's order changes.
struct NamedShow {
    std::wstring name;
    std::vector<int> slideIds;
};

struct Presentation {
    std::wstring path;  // full path as opened, compared to spot a second open
    std::wstring name;  // the file's name as it is on disk
    Deck deck;
    int editSlide = 0;  // 1-based slide in the edit window; 0 when the deck has none
    bool open = true;   // false once closed: its automation objects then raise
    std::vector<NamedShow> namedShows;
    // SlideShowSettings.RangeType and SlideShowName: what F5 and
    // SlideShowSettings.Run start.
    int rangeType = kShowAll;
    std::wstring showName;

    int SlideCount() const { return static_cast<int>(deck.slides.size()); }
    // The slide's place in the deck (1-based); 0 when no slide has the id.
    int IndexOfId(int id) const;
    const NamedShow* FindNamedShow(const std::wstring& name) const;
};

struct SlideShow {
    std::shared_ptr<Presentation> presentation;
    // A custom show's name and its slides by SlideID; both empty for a show
    // of the whole deck in its order.
    std::wstring name;
    std::vector<int> slideIds;
    // The place in the show (CurrentShowPosition): 1..Length(); Length() + 1
    // is the end-of-show screen.
    int position = 1;
    ShowScreen screen = ShowScreen::Normal;
    bool running = true;  // false once ended: its automation objects then raise

    // How many slides the show goes through.
    int Length() const;
    // The deck's number of the slide at that place in the show; 0 past the
    // end (or for a slide no longer in the deck).
    int SlideAt(int place) const;
    int ShownSlide() const { return SlideAt(position); }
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

    // A show of the whole deck from that slide (F5 and Shift+F5 without a
    // custom show, the pipe's start-show).
    bool StartShow(const std::shared_ptr<Presentation>& presentation, int firstSlide);
    // What the presentation's SlideShowSettings say: its custom show, or the
    // whole deck, from the first slide (SlideShowSettings.Run, F5).
    bool StartShowAsSet(const std::shared_ptr<Presentation>& presentation);
    void EndShow();
    bool GotoEditSlide(const std::shared_ptr<Presentation>& presentation, int index);
    // To that place in the show (SlideShowView.GotoSlide): in a custom show,
    // the place among its slides, as CurrentShowPosition counts them.
    bool GotoShowSlide(const std::shared_ptr<SlideShow>& show, int place);
    // SlideShowView.Next and Previous, as the show's keys move it.
    void NextInShow();
    void PreviousInShow();
    // NamedSlideShows.Add: false when the name is taken or empty, or an id
    // names no slide of the deck.
    bool AddNamedShow(const std::shared_ptr<Presentation>& presentation, const std::wstring& name,
                      const std::vector<int>& slideIds);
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

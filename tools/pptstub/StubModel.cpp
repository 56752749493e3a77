#include "tools/pptstub/StubModel.h"

#include <windows.h>

#include <algorithm>

#include "tools/pptstub/PptStubConstants.h"

namespace telora::pptstub {
namespace {

// Enough for any test; an endless auto-repeat must not grow without bound.
constexpr size_t kMaxKeys = 4096;

}  // namespace

// Ordinal and case-insensitive, with explicit lengths, so "C:\\Decks\\A.pptx" and
// "c:\\decks\\a.PPTX" count as the same file.
bool SamePath(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// A linear search that returns the 1-based place, so a result of 0 can mean "not found".
int Presentation::IndexOfId(int id) const {
    for (size_t i = 0; i < deck.slides.size(); ++i) {
        if (deck.slides[i].id == id) return static_cast<int>(i) + 1;
    }
    return 0;
}

const NamedShow* Presentation::FindNamedShow(const std::wstring& wanted) const {
    for (const auto& show : namedShows) {
        // PowerPoint finds a custom show by its name whatever its case.
        if (::CompareStringOrdinal(show.name.c_str(), -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL) return &show;
    }
    return nullptr;
}

// A show with no slide ids runs the whole deck, so its length follows the deck's current slide
// count.
int SlideShow::Length() const {
    return slideIds.empty() ? presentation->SlideCount() : static_cast<int>(slideIds.size());
}

// For a custom show, the id stored at that place is looked up in the deck as it is now. A show of
// ids {258, 256} therefore maps place 2 to the deck's first slide once the ids start at 256, and
// maps it to 0 if that slide is gone.
int SlideShow::SlideAt(int place) const {
    if (place < 1 || place > Length()) return 0;
    return slideIds.empty() ? place : presentation->IndexOfId(slideIds[static_cast<size_t>(place - 1)]);
}

std::shared_ptr<Presentation> StubModel::Active() const {
    return presentations_.empty() ? nullptr : presentations_.front();
}

void StubModel::Changed() const {
    if (listener_) listener_();
}

// By value: the argument may be an element of the vector it reorders.
void StubModel::MoveToFront(std::shared_ptr<Presentation> presentation) {
    // Any earlier entry is removed first so that the presentation appears in the list only once.
    auto found = std::find(presentations_.begin(), presentations_.end(), presentation);
    if (found != presentations_.end()) presentations_.erase(found);
    presentations_.insert(presentations_.begin(), presentation);
}

std::shared_ptr<Presentation> StubModel::Open(const std::wstring& path, const std::wstring& name, Deck deck) {
    // A second open of the same path reuses the existing presentation and drops the freshly read
    // deck, so any unsaved edits survive.
    for (const auto& open : presentations_) {
        if (SamePath(open->path, path)) {
            auto again = open;  // open points into the vector that MoveToFront reorders
            MoveToFront(again);
            Changed();
            return again;
        }
    }
    auto presentation = std::make_shared<Presentation>();
    presentation->path = path;
    presentation->name = name;
    presentation->deck = std::move(deck);
    // Ids are handed out in file order when the deck is opened: with 3 slides they are
    // kFirstSlideId, +1 and +2. MoveSlide later keeps each id with its slide.
    for (size_t i = 0; i < presentation->deck.slides.size(); ++i) {
        presentation->deck.slides[i].id = kFirstSlideId + static_cast<int>(i);
    }
    presentation->editSlide = presentation->SlideCount() > 0 ? 1 : 0;
    MoveToFront(presentation);
    Changed();
    return presentation;
}

// Unlike Open, this matches the file name exactly, with case counting.
bool StubModel::Activate(const std::wstring& name) {
    for (const auto& open : presentations_) {
        if (open->name == name) {
            MoveToFront(open);
            Changed();
            return true;
        }
    }
    return false;
}

bool StubModel::CloseActive() {
    if (presentations_.empty()) return false;
    auto closing = presentations_.front();
    // A show of the deck being closed is ended and marked not running, but its edit slide is not
    // updated as EndShow would do. A show of another deck keeps running.
    if (show_ && show_->presentation == closing) {
        show_->running = false;
        show_.reset();
    }
    // The flag tells anyone still holding this object that the deck is closed. After the erase the
    // next presentation in the list becomes the active one.
    closing->open = false;
    presentations_.erase(presentations_.begin());
    Changed();
    return true;
}

bool StubModel::StartShow(const std::shared_ptr<Presentation>& presentation, int firstSlide) {
    // The first slide must lie within 1..SlideCount, so an empty deck can never start a show.
    if (!presentation || firstSlide < 1 || firstSlide > presentation->SlideCount()) return false;
    if (show_) show_->running = false;  // one show at a time: the new one replaces it
    show_ = std::make_shared<SlideShow>();
    show_->presentation = presentation;
    show_->position = firstSlide;
    Changed();
    return true;
}

// A named show is started at place 1 by the SlideShow default. A missing or empty custom show
// refuses to start rather than falling back to the whole deck.
bool StubModel::StartShowAsSet(const std::shared_ptr<Presentation>& presentation) {
    if (!presentation) return false;
    if (presentation->rangeType != kShowNamedSlideShow) return StartShow(presentation, 1);
    const NamedShow* named = presentation->FindNamedShow(presentation->showName);
    if (!named || named->slideIds.empty()) return false;
    // The replaced show is marked not running so that holders of the old object see it as ended.
    if (show_) show_->running = false;
    show_ = std::make_shared<SlideShow>();
    show_->presentation = presentation;
    show_->name = named->name;
    show_->slideIds = named->slideIds;
    Changed();
    return true;
}

void StubModel::EndShow() {
    if (!show_) return;
    // Like PowerPoint, the edit window comes back on the slide the show ended on.
    auto& presentation = *show_->presentation;
    // The min folds the end-of-show screen back onto the last slide. With Length 5 and position 6,
    // SlideAt(5) is used. If that slide is gone the result is 0 and the edit slide is left as it
    // was.
    const int last = show_->SlideAt(std::min(show_->position, show_->Length()));
    if (last > 0) presentation.editSlide = last;
    show_->running = false;
    show_.reset();
    Changed();
}

bool StubModel::GotoEditSlide(const std::shared_ptr<Presentation>& presentation, int index) {
    if (!presentation || index < 1 || index > presentation->SlideCount()) return false;
    presentation->editSlide = index;
    Changed();
    return true;
}

// A show that has already ended is refused, even when the caller still holds it.
bool StubModel::GotoShowSlide(const std::shared_ptr<SlideShow>& show, int place) {
    if (!show || !show->running || place < 1 || place > show->Length()) return false;
    show->position = place;
    Changed();
    return true;
}

void StubModel::NextInShow() {
    if (!show_) return;
    // A position past Length is the end-of-show screen, so one more Next ends the show. With 3
    // slides, Next goes 3 → 4, which is the end screen, and then ends the show.
    if (show_->position > show_->Length()) {
        EndShow();
        return;
    }
    ++show_->position;
    Changed();
}

void StubModel::PreviousInShow() {
    if (!show_) return;
    if (show_->position > 1) --show_->position;
    Changed();
}

bool StubModel::AddNamedShow(const std::shared_ptr<Presentation>& presentation, const std::wstring& name,
                             const std::vector<int>& slideIds) {
    // The name is checked case-insensitively by FindNamedShow, so "Intro" blocks "INTRO". Every id
    // must name a slide in the deck now.
    if (!presentation || name.empty() || slideIds.empty() || presentation->FindNamedShow(name)) return false;
    for (const int id : slideIds) {
        if (presentation->IndexOfId(id) == 0) return false;
    }
    presentation->namedShows.push_back({name, slideIds});
    Changed();
    return true;
}

bool StubModel::MoveSlide(const std::shared_ptr<Presentation>& presentation, int from, int to) {
    if (!presentation || from < 1 || to < 1 || from > presentation->SlideCount() || to > presentation->SlideCount()) {
        return false;
    }
    auto& slides = presentation->deck.slides;
    // Erase-then-insert at the target index. With slides [A,B,C,D], moving from 1 to 3 gives
    // [B,C,D] and then [B,C,A,D].
    DeckSlide moved = std::move(slides[static_cast<size_t>(from - 1)]);
    slides.erase(slides.begin() + (from - 1));
    slides.insert(slides.begin() + (to - 1), std::move(moved));
    Changed();
    return true;
}

bool StubModel::RetitleSlide(const std::shared_ptr<Presentation>& presentation, int index, const std::wstring& title) {
    if (!presentation || index < 1 || index > presentation->SlideCount()) return false;
    DeckSlide& slide = presentation->deck.slides[static_cast<size_t>(index - 1)];
    slide.hasTitle = true;
    slide.title = title;
    Changed();
    return true;
}

void StubModel::OnKey(unsigned vk, bool down, KeyTarget target, KeyModifiers modifiers) {
    // Every message is logged, key-ups and unhandled keys included, before any filtering. Once the
    // log holds more than kMaxKeys entries the oldest are dropped.
    keys_.push_back({vk, down, target});
    if (keys_.size() > kMaxKeys) keys_.pop_front();
    if (!down) return;
    // A Show-target key that arrives when no show is running is logged and nothing more.
    if (target == KeyTarget::Show && show_) {
        ShowKey(vk, modifiers);
    } else if (target == KeyTarget::Frame) {
        EditKey(vk, modifiers);
    }
}

void StubModel::ShowKey(unsigned vk, KeyModifiers modifiers) {
    SlideShow& show = *show_;
    const int count = show.Length();
    // With Ctrl or Alt held the letter keys are other commands (pen, arrow...), not navigation.
    const bool plainLetter = !modifiers.control && !modifiers.alt;
    const bool next = vk == VK_RIGHT || vk == VK_DOWN || vk == VK_NEXT || vk == VK_SPACE || vk == VK_RETURN ||
                      (vk == 'N' && plainLetter);
    const bool previous = vk == VK_LEFT || vk == VK_UP || vk == VK_PRIOR || vk == VK_BACK || (vk == 'P' && plainLetter);
    const bool navigation = next || previous || vk == VK_HOME || vk == VK_END;

    // Escape ends the show even while the screen is blanked.
    if (vk == VK_ESCAPE) {
        EndShow();
        return;
    }
    if (vk == 'B' && plainLetter) {
        // B and W toggle. Pressing W while the screen is black switches straight to white.
        show.screen = show.screen == ShowScreen::Black ? ShowScreen::Normal : ShowScreen::Black;
    } else if (vk == 'W' && plainLetter) {
        show.screen = show.screen == ShowScreen::White ? ShowScreen::Normal : ShowScreen::White;
    } else if (navigation && show.screen != ShowScreen::Normal) {
        // A blanked screen comes back on the same slide; the key does not also move.
        show.screen = ShowScreen::Normal;
    } else if (next) {
        // Same end rule as NextInShow: from position count the show moves to the end screen (count
        // + 1), and from there it ends.
        if (show.position > count) {
            EndShow();
            return;
        }
        ++show.position;
    } else if (previous) {
        if (show.position > 1) --show.position;
    } else if (vk == VK_HOME) {
        show.position = 1;
    } else if (vk == VK_END) {
        show.position = count;
    } else {
        // Keys that change nothing skip Changed, so the listener is not called.
        return;
    }
    Changed();
}

void StubModel::EditKey(unsigned vk, KeyModifiers modifiers) {
    auto active = Active();
    if (!active) return;
    if (vk == VK_F5) {
        // F5 starts the show as it is set up (a custom show, when one is
        // chosen), Shift+F5 the whole deck at the slide in the edit window.
        if (modifiers.shift) {
            // With an empty deck editSlide is 0, which StartShow refuses, so Shift+F5 does
            // nothing.
            StartShow(active, active->editSlide);
        } else {
            StartShowAsSet(active);
        }
        return;
    }
    const int count = active->SlideCount();
    if (count == 0) return;
    int slide = active->editSlide;
    if (vk == VK_DOWN || vk == VK_NEXT) {
        // The edit slide is clamped rather than wrapped: Down on slide 5 of 5 stays on 5.
        slide = std::min(slide + 1, count);
    } else if (vk == VK_UP || vk == VK_PRIOR) {
        slide = std::max(slide - 1, 1);
    } else if (vk == VK_HOME) {
        slide = 1;
    } else if (vk == VK_END) {
        slide = count;
    } else {
        return;
    }
    GotoEditSlide(active, slide);
}

}  // namespace telora::pptstub

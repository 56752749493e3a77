// The stand-in's presentation files ("decks"): UTF-8 text, one directive a line.
//
//   # a comment
//   slide                    starts a slide
//   title: Welcome           the slide has a title placeholder with this text
//   body: A point            a paragraph of the slide's body text (drawn by Export)
//   notes: First paragraph   a paragraph of the speaker notes
//   notes: Second one
//   no-notes-shape           the notes page has no second shape (no notes body)
//
// Repeated "title:", "body:" or "notes:" lines add paragraphs, joined by "\r" as
// PowerPoint joins paragraphs. One blank after the colon is dropped, the rest
// of the line is the text. A slide without "title:" has no title placeholder;
// "title:" with nothing after it is a placeholder with an empty text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace telora::pptstub {

struct DeckSlide {
    bool hasTitle = false;
    std::wstring title;
    std::wstring body;
    bool hasNotesBody = true;
    std::wstring notes;
    // Slide.SlideID: given when the deck is opened, 256 for its first slide
    // and one more for each, and kept wherever the slide moves.
    int id = 0;
};

struct Deck {
    std::vector<DeckSlide> slides;
};

struct DeckParseResult {
    bool ok = false;
    Deck deck;
    int errorLine = 0;  // 1-based; 0 when the error is not tied to a line
    std::wstring error;
};

DeckParseResult ParseDeck(std::string_view utf8);
DeckParseResult ReadDeckFile(const std::wstring& path);

}  // namespace telora::pptstub

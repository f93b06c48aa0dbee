#pragma once
// What the section parser rebuilds for the page view: the body's markup and the head's style sheets, as HTML.
#include <string>
#include <vector>

class FVXHTMLRenderInfo {
public:
    FVXHTMLRenderInfo() { body.reserve(5120); }

    // The body's content (without the body element itself).
    std::string body;
    // Each a whole style element or style-sheet link element, in document order.
    std::vector<std::string> headStyles;
    // A style attribute was kept in the body.
    bool hasBodyStyles = false;
    // The writing direction ("rtl", "ltr" or "auto") and language the section's html or body
    // element gives (the body's over the html's); empty when neither does. Only values HTML
    // reads as such are kept.
    std::string direction;
    std::string language;

    // The head styles joined in order ("" when there are none).
    std::string combinedHeadStyles() const;
};

#pragma once
// Writes small PDF files for tests: numbered objects, streams, a trailer with Root, Info
// and ID, and a cross-reference table whose offsets are computed. The sample book
// (sampleBook) is the document most tests read: twelve pages in a three-level page tree,
// Info strings in both text encodings, an outline, named destinations in every form,
// links, a trim box, a rotated page and text shown with each text operator.
#include <functional>
#include <map>
#include <string>
#include <vector>

class PdfTestWriter {
public:
    // The next free object number, kept for a later set().
    int reserve() { return next_++; }
    int add(const std::string& body);
    void set(int number, const std::string& body);
    // A stream object of data with extra dictionary entries.
    int addStream(const std::string& data, const std::string& extra = std::string());
    void setStream(int number, const std::string& data, const std::string& extra = std::string());

    int root = 0;
    int info = 0;
    // The trailer's ID (hex strings without brackets); none when empty.
    std::string id1, id2;

    std::string bytes() const;
    void write(const std::string& path) const;

    // A string of text as a PDF literal with every non-ASCII byte octal-escaped.
    static std::string literal(const std::string& latin1);
    // Text as a UTF-16BE hex string with its byte order mark.
    static std::string utf16Hex(const std::u16string& text);

private:
    int next_ = 1;
    std::map<int, std::string> objects_;
};

namespace PdfFixtures {

// The page of each outline entry of the sample book: "One" 3, "One A" 4, "One A i" 4,
// "Two" 5, "Three" 7 (a name found only in the name tree), "Four" 9 (a name in the name
// tree, through a GoTo action). Page 4 has a trim box, page 5 is rotated 90 and holds a
// link, page 6 has no text, page 8 is 1200 x 1600. Page 1 holds a dark box, the texts
// "Hello" (TJ with a kerning number) and "café" (Tj), and four links: a URI, a name
// ("Chap2", page 5), a string ("NamesOnly", page 7) and a name in a "Dests" entry that is
// a plain array ("PlainArr", page 4). "needle" is on pages 3, 7 (twice), 9 and 11.
struct Link {
    double x1, y1, x2, y2;
};
inline constexpr Link kURILink{20, 20, 120, 60};
inline constexpr Link kNameLink{150, 20, 250, 60};
inline constexpr Link kStringLink{150, 300, 250, 340};
inline constexpr Link kPlainArrayLink{20, 300, 120, 340};
inline constexpr Link kRotatedLink{20, 20, 120, 60};
inline constexpr Link kLargeLink{100, 100, 400, 300};
inline constexpr const char* kURI = "http://example.com/pdf-link";
// The dark box on page 1, in page space.
inline constexpr Link kDarkBox{100, 120, 200, 270};

std::string sampleBook(bool withID = true);
// Pages with plain text, one per string; an outline with entries at the given pages.
std::string textBook(const std::vector<std::string>& pageTexts, const std::vector<int>& outlinePages = {},
                     bool withID = true);
// An outline whose second item's "Next" leads back to the first.
std::string cyclicOutlineBook();
// One 300 x 400 page in Helvetica showing content, with extra entries for the page and the
// catalog; more may then change the writer (it gets the page tree root and the page).
std::string onePage(const std::string& content, const std::string& pageExtra = "", const std::string& catalogExtra = "",
                    const std::function<void(PdfTestWriter&, int pages, int page)>& more = {});

}  // namespace PdfFixtures

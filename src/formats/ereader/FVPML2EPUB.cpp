/*
 * Turns the PML text of a book into an unpacked EPUB folder. convertFile reads the bytes for
 * convertData, which decodes them, lets scan build the sections in memory and then has
 * writeSectionFilesToDirectory put the package on disk. Scanning fills what the writer depends on:
 * the sections, the map from anchors to sections and the metadata, so no page may be written
 * before the whole text is scanned. One stack of open tags keeps the markup balanced when tags
 * overlap or a chapter starts a new section. A cancel goes through the atomic status_, and the
 * loops ask writing() between steps.
 */
#include "FVPML2EPUB.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "FVPMLEncodings.h"
#include "FVPMLTemplate.h"
#include "FVStringAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/xml/Parser.h"

namespace fs = std::filesystem;

namespace {

// --- the tag table --------------------------------------------------------------------------
//
// A row with two outputs is a two-part tag: its occurrences alternate between opening and
// closing. A row with one output writes it at every occurrence; a row with none writes nothing.

struct TagRow {
    std::string_view key;
    int outputs;
    std::string_view open;
    std::string_view close;
    bool takesArgument;  // an equals sign and a quoted text may follow the key
};

// A %@ is filled with the tag's escaped argument, so w with the argument 50% gives a rule of width
// 50%. The m row has two of them, and scanTag passes the argument twice. The key that is itself a
// backslash makes a doubled backslash print one.
constexpr TagRow kTags[] = {
    {"p", 1, "<br style=\"page-break-before: always;\" />", "", false},
    {"x", 2, "<h1>", "</h1>", false},
    {"X0", 2, "<h1>", "</h1>", false},
    {"X1", 2, "<h2>", "</h2>", false},
    {"X2", 2, "<h3>", "</h3>", false},
    {"X3", 2, "<h4>", "</h4>", false},
    {"X4", 2, "<h5>", "</h5>", false},
    {"C0", 1, "<!-- Chapter L0: %@ -->", "", true},
    {"C1", 1, "<!-- Chapter L1: %@ -->", "", true},
    {"C2", 1, "<!-- Chapter L2: %@ -->", "", true},
    {"C3", 1, "<!-- Chapter L3: %@ -->", "", true},
    {"C4", 1, "<!-- Chapter L4: %@ -->", "", true},
    {"c", 2, "<span style=\"display: block; text-align: center;\">", "</span>", false},
    {"r", 2, "<span style=\"display: block; text-align: right;\">", "</span>", false},
    {"i", 2, "<em>", "</em>", false},
    {"u", 2, "<span style=\"text-decoration: underline;\">", "</span>", false},
    {"o", 2, "<span style=\"text-decoration: line-through;\">", "</span>", false},
    {"v", 2, "<!-- ", " -->", false},
    {"t", 2, "<span style=\"display: block; margin-left: 10%;\">", "</span>", false},
    {"w", 1, "<hr style=\"width: %@;\" />", "", true},
    {"n", 0, "", "", false},
    {"s", 0, "", "", false},
    {"b", 2, "<strong>", "</strong>", false},
    {"l", 2, "<big>", "</big>", false},
    {"B", 2, "<strong>", "</strong>", false},
    {"Sp", 2, "<sup>", "</sup>", false},
    {"Sb", 2, "<sub>", "</sub>", false},
    {"k", 2, "<small style=\"font-variant: small-caps; text-transform: uppercase;\">", "</small>", false},
    {"\\", 1, "\\", "", false},
    {"m", 1, "<img src=\"%@\" alt=\"Image: %@\" />", "", true},
    {"q", 2, "<a href=\"%@\">", "</a>", true},
    {"-", 1, "&shy;", "", false},
    {"I", 0, "", "", false},
    {"d", 0, "", "", false},
};
constexpr int kTagCount = static_cast<int>(sizeof kTags / sizeof kTags[0]);

// The sidebars and footnotes the dump appends as <sidebar id="..."> blocks become anchors that
// sit on the tag stack like a two-part tag, so they are closed and reopened with the others.
constexpr int kSidebarTag = kTagCount;

// Keys are compared whole, and case counts. Being constexpr, this can fix kCommentTag while
// compiling, where the assert below stops a build whose table has lost the v row.
constexpr int tagIndex(std::string_view key) {
    for (int i = 0; i < kTagCount; ++i)
        if (kTags[i].key == key) return i;
    return -1;
}
constexpr int kCommentTag = tagIndex("v");
static_assert(kCommentTag >= 0);

// The table row whose key starts the text at position, -1 when none does. No key is the
// prefix of another, so the first row that matches is the only one.
int tagAt(std::string_view text, std::size_t position) {
    // A backslash that ends the text leaves an empty rest here, which matches no row because no
    // key is empty.
    std::string_view rest = text.substr(position);
    for (int i = 0; i < kTagCount; ++i)
        if (rest.substr(0, kTags[i].key.size()) == kTags[i].key) return i;
    return -1;
}

// Chapter tags, in the order they are tried, with the level each one gives.
struct ChapterTag {
    std::string_view key;
    int level;
    bool heading;  // x and X: two-part tags whose text is the title
};
// Each key here also has a row in kTags. scanChapterTag uses that row to read the tag's count, so
// a heading key added here without a row there would index the counts with -1.
constexpr ChapterTag kChapterTags[] = {
    {"X0", 0, true},  {"X1", 1, true},  {"X2", 2, true},  {"X3", 3, true},  {"X4", 4, true}, {"C0", 0, false},
    {"C1", 1, false}, {"C2", 2, false}, {"C3", 3, false}, {"C4", 4, false}, {"x", 0, true},
};

// The characters of the "a" tag (Windows-1252 values of 128 to 159 that the book format uses,
// and the no-break space); other numbers stand for themselves.
char32_t characterCode(int number) {
    switch (number) {
        case 130: return 8212;
        case 131: return 402;
        case 132: return 8222;
        case 133: return 8230;
        case 134: return 8224;
        case 135: return 8225;
        case 138: return 352;
        case 139: return 8249;
        case 140: return 338;
        case 145: return 8216;
        case 146: return 8217;
        case 147: return 8220;
        case 148: return 8221;
        case 149: return 8226;
        case 150: return 8211;
        case 151: return 8212;
        case 153: return 8482;
        case 154: return 353;
        case 155: return 8250;
        case 156: return 339;
        case 159: return 376;
        case 160: return 160;
        default: return static_cast<char32_t>(number);
    }
}

// Metadata keys looked for in comment blocks, with the head line each one gives.
struct MetaRow {
    std::string_view key;
    std::string_view headLine;
};
// Used twice: scanText stores only the keys listed here, and contentOfSection writes the head
// lines in this order.
constexpr MetaRow kMetaDictionary[] = {
    {"TITLE", "<title>%@</title>"},
    {"AUTHOR", "<meta name=\"DC.author\" content=\"%@\" />"},
    {"PUBLISHER", "<meta name=\"DC.publisher\" content=\"%@\" />"},
    {"EISBN", "<meta name=\"DC.identifier\" content=\"%@\" />"},
    {"COPYRIGHT", "<meta name=\"DC.copyright\" content=\"%@\" />"},
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that isHexDigit has accepted. Setting bit 0x20 folds capitals onto small
// letters: 'C' becomes 'c', which is 2 past 'a', so 12.
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The number of "a" written with exactly three digits at position; -1 when they are not there.
int threeDigitsAt(std::string_view text, std::size_t position) {
    // The length is tested first, so digits cut off by the end of the text are refused, not read
    // past. "15" at the end gives -1; "0151" gives 15 and leaves its last digit as text.
    if (position + 3 > text.size()) return -1;
    int value = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        if (!isDigit(text[position + k])) return -1;
        value = value * 10 + (text[position + k] - '0');
    }
    return value;
}

// The value of "U" written with exactly four hexadecimal digits at position; -1 when they are
// not there.
long fourHexDigitsAt(std::string_view text, std::size_t position) {
    // Both letter cases are taken, so "201c" and "201C" both give 8220. Four digits are never
    // negative, so -1 cannot be mistaken for a value.
    if (position + 4 > text.size()) return -1;
    long value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        if (!isHexDigit(text[position + k])) return -1;
        value = value * 16 + hexValue(text[position + k]);
    }
    return value;
}

// Bytes of the UTF-8 character that starts at position (1 for a stray byte).
std::size_t characterLength(std::string_view text, std::size_t position) {
    // Goes by the lead byte alone: 0xC3 says 2, 0xE2 says 3, 0xF0 says 4. The minimum keeps a
    // sequence cut off by the end of the text from reaching beyond it. The position must lie
    // inside the text.
    auto b = static_cast<unsigned char>(text[position]);
    std::size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return std::min(n, text.size() - position);
}

// Byte length of the longest start of text that holds at most units UTF-16 code units; never
// ends inside a UTF-8 sequence (a character beyond the BMP counts two).
std::size_t prefixOfUTF16Units(std::string_view text, std::size_t units) {
    // With a limit of 80 and 79 plain letters before a 4-byte character, the count would go from
    // 79 to 81, so the loop stops at byte 79 and leaves the character out whole.
    std::size_t i = 0, counted = 0;
    while (i < text.size()) {
        std::size_t n = characterLength(text, i);
        std::size_t u = n == 4 ? 2 : 1;
        if (counted + u > units) break;
        counted += u;
        i += n;
    }
    return i;
}

std::string escapeAttribute(std::string_view s) { return FVStringAdditions::stringByEscapingXMLEntities(s); }

// A comment's text with every "--" broken up, so that it can stand inside <!-- -->.
std::string breakingDashes(std::string_view s) {
    // Looks at the last character written, not the last one read, so runs of any length come
    // apart: "a---b" becomes "a- - -b".
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '-' && !out.empty() && out.back() == '-') out.push_back(' ');
        out.push_back(c);
    }
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

core::Error fileError(int code, const std::string& what, const std::string& path) {
    return core::Error{"NSPOSIXErrorDomain", code,
                       what + " '" + path + "': " + (code ? std::strerror(code) : "unknown error")};
}

// A file that replaces another is written through a temporary name, so that a failure leaves
// the old one whole; a new file is written straight away (a failed conversion removes it).
bool writeFile(const std::string& path, std::string_view bytes, std::optional<core::Error>& error) {
    // Cleared so that a failed replacement which sets no errno is reported as EIO, not as some
    // older error.
    errno = 0;
    if (::access(path.c_str(), F_OK) == 0) {
        if (core::Paths::writeFileAtomically(path, bytes.data(), bytes.size())) return true;
        error = fileError(errno ? errno : EIO, "Could not write", path);
        return false;
    }
    // O_EXCL refuses a name that has appeared since the check above. A descriptor therefore means
    // that this call made the file, which is what allows the unlink at the end.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    while (ok && !bytes.empty()) {
        // One write may take only part of the bytes; that part is cut off the front and the rest
        // goes round again. An interrupted call is repeated, and a result of 0 counts as failure
        // so that the loop cannot spin.
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    int code = ok ? 0 : errno;
    // Closing can report a write error that was put off, so its failure counts too, but it must
    // not replace the code of an earlier one.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok) return true;
    error = fileError(code ? code : EIO, "Could not write", path);
    if (fd >= 0) ::unlink(path.c_str());
    return false;
}

// The converter's own files in OPS, which no image may replace.
bool isOwnFileName(std::string_view name) {
    if (name == "book.opf" || name == "toc.ncx") return true;
    // section12.xhtml is one of the converter's names. section.xhtml is not, being no longer than
    // prefix and suffix together (7 + 6), nor is sectionA.xhtml, since A is no digit. The length
    // test also keeps the subtraction below from wrapping round.
    constexpr std::string_view prefix = "section", suffix = ".xhtml";
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix)
        return false;
    std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return std::all_of(number.begin(), number.end(), isDigit);
}

// Goes by the end of the name, in either letter case. nullopt does not refuse the image:
// writeSectionFilesToDirectory still places the file but gives it no manifest item.
std::optional<std::string_view> imageMediaType(const std::string& name) {
    std::string lower = core::toLower(name);
    if (core::hasSuffix(lower, ".png")) return "image/png";
    if (core::hasSuffix(lower, ".gif")) return "image/gif";
    if (core::hasSuffix(lower, ".jpg") || core::hasSuffix(lower, ".jpeg")) return "image/jpeg";
    if (core::hasSuffix(lower, ".svg")) return "image/svg+xml";
    return std::nullopt;
}

// Copies (through a temporary name) or moves one image into the book.
bool placeImage(const fs::path& from, const fs::path& to, bool copy, std::optional<core::Error>& error) {
    std::error_code ec;
    // A rename is enough within one file system. Across two it fails with cross_device_link, and
    // only that error falls through to the copy below; any other ends the call.
    if (!copy) {
        fs::rename(from, to, ec);
        if (!ec) return true;
        if (ec != std::errc::cross_device_link) {
            error = fileError(ec.value(), "Could not move image to", to.string());
            return false;
        }
    }
    // The copy is made beside its target under a .part name and renamed when whole, so a copy that
    // breaks off never stands under the final name.
    fs::path temporary = to;
    temporary += ".part";
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temporary, to, ec);
    if (ec) {
        fs::remove(temporary);
        error = fileError(ec.value(), "Could not copy image to", to.string());
        return false;
    }
    // A move that had to copy still has its source to remove. The result is not checked, because
    // the image is in the book by then.
    if (!copy) fs::remove(from, ec);
    return true;
}

}  // namespace

FVPML2EPUB::FVPML2EPUB() = default;
FVPML2EPUB::~FVPML2EPUB() = default;

// --- public ---------------------------------------------------------------------------------

std::string FVPML2EPUB::encodeXMLString(std::string_view s) {
    // Cleaned first, then escaped byte by byte. The bytes replaced are all ASCII, which cannot
    // occur inside a UTF-8 sequence, so other characters pass through whole.
    std::string clean = FVPMLEncodings::removingInvalidXMLCharacters(s);
    std::string out;
    out.reserve(clean.size() + 16);
    for (std::size_t i = 0; i < clean.size(); ++i) {
        char c = clean[i];
        switch (c) {
            case '&':
                // Text that already holds "&amp;" keeps it single.
                out += "&amp;";
                // Skips the four characters that complete the entity just written, so "A &amp; B"
                // comes out as it went in. Only this entity is spared: "&lt;" becomes "&amp;lt;".
                if (clean.compare(i + 1, 4, "amp;") == 0) i += 4;
                break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// The exchange succeeds only from StatusConverting, so a cancel that comes when nothing is running
// returns false and leaves the status alone.
bool FVPML2EPUB::cancelConvert() {
    int expected = StatusConverting;
    return status_.compare_exchange_strong(expected, StatusCancelled);
}

// The conversion counts as running from convertData on, so the time spent reading the file here is
// not yet part of it. A file that cannot be read is reported with its errno, or ENOENT if there is
// none.
bool FVPML2EPUB::convertFile(const std::string& pmlPath, const std::string& epubDirectory,
                             const std::string& imageDirectory, bool copyImages, std::optional<core::Error>& error) {
    std::string bytes;
    errno = 0;
    if (!core::Paths::readFile(pmlPath, bytes)) {
        error = fileError(errno ? errno : ENOENT, "Could not read", pmlPath);
        return false;
    }
    return convertData(bytes, epubDirectory, imageDirectory, copyImages, error);
}

// Runs the stages in order and returns false both for a failure and for a stop. A failure sets
// error, while a stop through writing() leaves it as it was, which lets the caller tell the two
// apart.
bool FVPML2EPUB::convertData(std::string_view bytes, const std::string& epubDirectory,
                             const std::string& imageDirectory, bool copyImages, std::optional<core::Error>& error) {
    status_.store(StatusConverting);
    // Back to idle on every way out, unless the conversion was cancelled.
    struct StatusReset {
        std::atomic<int>& status;
        ~StatusReset() {
            // An exchange rather than a plain store, so that a cancel arriving at the last moment
            // is not overwritten by idle.
            int expected = StatusConverting;
            status.compare_exchange_strong(expected, StatusIdle);
        }
    } reset{status_};

    // A converter can be used again, so what the last book left is dropped. The anchor map holds
    // pointers to the sections, so the two must be emptied together.
    binaryTagStack_.clear();
    anchorSections_.clear();
    metaData_.clear();
    sections_.clear();

    auto decoded = FVPMLEncodings::decodeFirst(bytes);
    if (!decoded) {
        error = core::Error{ErrorDomain, 2, core::L("Could not load string")};
        return false;
    }
    scan(FVPMLEncodings::removingInvalidXMLCharacters(decoded->text));
    if (!writing()) return false;
    return writeSectionFilesToDirectory(epubDirectory, imageDirectory, copyImages, error);
}

// --- scanning -------------------------------------------------------------------------------

void FVPML2EPUB::addNewPMLSection() {
    // Sections are held by pointer so that their addresses stay the same while the vector grows;
    // the anchor map and the line break check keep such addresses. File names count from 1, so the
    // first is section1.xhtml.
    auto section = std::make_unique<FVPMLSection>();
    section->setFileName("section" + std::to_string(sections_.size() + 1) + ".xhtml");
    sections_.push_back(std::move(section));
}

// Splits the text at backslashes: what lies between them goes to scanText, and what follows one
// goes to scanTag, which moves position past what it used. For a\bWord\b the calls are text "a",
// tag b, text "Word", tag b.
void FVPML2EPUB::scan(const std::string& text) {
    tagCounts_.assign(kTagCount, 0);
    lastChapterLevel_ = -1;
    pendingAnchor_.clear();
    inComment_ = false;
    // The check compares section addresses, and a new section may get the address of one freed
    // from the last book, so the remembered answer must go.
    lineBreakCheckSection_ = nullptr;
    // Text before the first chapter tag needs a section to go into. An empty text still gets this
    // one page.
    addNewPMLSection();

    std::size_t position = 0;
    while (writing() && position < text.size()) {
        std::size_t backslash = text.find('\\', position);
        if (backslash == std::string::npos) backslash = text.size();
        if (backslash > position) scanText(std::string_view(text).substr(position, backslash - position));
        position = backslash;
        if (position >= text.size()) break;
        ++position;
        // The chapter step may start a new section but leaves position alone; scanTag then writes
        // the tag into whichever section is current. The other way round, a heading would open in
        // the section before its own.
        scanChapterTag(text, position);
        scanTag(text, position);
    }
    if (!writing()) return;
    // Whatever the book left open is closed where it ends.
    closeTags(-1, currentSection().xhtml());
}

// Gets a run without backslashes. Metadata is picked out first, then a waiting anchor is placed,
// and last the text is written, so the anchor stands in front of it.
void FVPML2EPUB::scanText(std::string_view text) {
    // An odd count means that a v tag is open, so the run is inside a comment block. A value
    // without its closing quote reaches to the end of the run, and a later non-empty value for the
    // same key replaces the earlier one.
    if (tagCounts_[kCommentTag] % 2 == 1) {
        for (const MetaRow& row : kMetaDictionary) {
            std::string pattern = std::string(row.key) + "=\"";
            std::size_t at = text.find(pattern);
            // Only where some text precedes the key.
            if (at == std::string_view::npos || at == 0) continue;
            std::size_t start = at + pattern.size();
            std::size_t end = text.find('"', start);
            std::string_view value = text.substr(start, end == std::string_view::npos ? end : end - start);
            if (!value.empty()) metaData_[std::string(row.key)] = std::string(value);
        }
    }
    // Waiting for text puts an anchor that stands just before a chapter tag into the section which
    // that tag starts, so links to it get the right file name.
    if (!pendingAnchor_.empty()) {
        registerAnchor(pendingAnchor_);
        emit(currentSection().xhtml(), FVPMLTemplate::fill("<a id=\"%@\" />", {pendingAnchor_}));
        pendingAnchor_.clear();
    }
    // The dump's sidebar and footnote blocks are the only markup the text may carry; anything
    // else that looks like markup is text.
    constexpr std::string_view sidebarOpen = "<sidebar id=\"";
    constexpr std::string_view sidebarClose = "</sidebar>";
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) lt = text.size();
        emitEscapedText(currentSection().xhtml(), text.substr(i, lt - i));
        if (lt == text.size()) break;
        std::string_view rest = text.substr(lt);
        if (rest.substr(0, sidebarOpen.size()) == sidebarOpen) {
            // With the id n1 the closing quote is at 15, behind the 13 characters of sidebarOpen,
            // and the bracket at 16, so scanning goes on at lt + 17. An empty id or a missing
            // bracket fails the test.
            std::size_t quote = rest.find('"', sidebarOpen.size());
            if (quote != std::string_view::npos && quote > sidebarOpen.size() && quote + 1 < rest.size() &&
                rest[quote + 1] == '>') {
                openSidebar(rest.substr(sidebarOpen.size(), quote - sidebarOpen.size()));
                i = lt + quote + 2;
                continue;
            }
        } else if (rest.substr(0, sidebarClose.size()) == sidebarClose) {
            closeSidebar();
            i = lt + sidebarClose.size();
            continue;
        }
        // Only the bracket is used up; what follows it is looked at in the next round.
        emitEscapedText(currentSection().xhtml(), "<");
        i = lt + 1;
    }
}

// Decides, before the tag itself is written, whether a chapter tag starts a new section. It sets
// the section's level and, for heading tags, its title. False means that no chapter key stands at
// position.
bool FVPML2EPUB::scanChapterTag(const std::string& text, std::size_t& position) {
    std::string_view rest = std::string_view(text).substr(position);
    for (const ChapterTag& chapter : kChapterTags) {
        if (rest.substr(0, chapter.key.size()) != chapter.key) continue;
        int row = tagIndex(chapter.key);
        // scanTag raises the count only after this, so an odd count means that the heading is open
        // and this occurrence ends it: no new section and no new title.
        bool closing = chapter.heading && tagCounts_[row] % 2 == 1;
        if (!closing) {
            // A chapter may lie at most one level below the chapter before it. From the starting
            // value -1, the keys X2, X2, X0 give min(2, 0) = 0, then min(2, 1) = 1, then 0.
            int level = std::min(chapter.level, lastChapterLevel_ + 1);
            lastChapterLevel_ = level;
            // A section without a title is taken over together with the text it already holds, so
            // text before the first chapter shares that chapter's file.
            if (currentSection().title()) {
                // Each file has to be well formed by itself, so tags still open are closed in the
                // old section and opened again in the new one.
                auto closed = closeTags(-1, currentSection().xhtml());
                addNewPMLSection();
                currentSection().setTocLevel(level);
                reopenTags(std::move(closed), currentSection().xhtml());
            } else {
                currentSection().setTocLevel(level);
            }
        }
        if (chapter.heading && !closing) {
            // The title is the first 80 characters of the heading's text; looking for its
            // end no further than that keeps the scan linear.
            std::size_t start = position + chapter.key.size();
            std::string_view after = std::string_view(text).substr(start);
            std::size_t limit = prefixOfUTF16Units(after, 80);
            std::string end = "\\" + std::string(chapter.key);
            // The window lets a match start only before limit: with 80 letters and the 3-character
            // end of X0 it is 82 long, so the last possible start is 79. Without a match close is
            // npos, and the minimum below picks limit.
            std::size_t close = after.substr(0, limit + end.size() - 1).find(end);
            std::string_view raw = after.substr(0, std::min(close, limit));
            currentSection().setTitle(makeSectionTitle(raw));
        }
        // The tag itself is written by scanTag from the same position.
        return true;
    }
    return false;
}

// Handles the one tag at position, just past its backslash, and leaves position after whatever it
// used. The forms with their own syntax are tried first and the table last.
void FVPML2EPUB::scanTag(const std::string& text, std::size_t& position) {
    std::string_view all(text);
    std::string_view rest = all.substr(position);
    std::string& fragment = currentSection().xhtml();
    auto quotedFrom = [&](std::size_t start) -> std::optional<std::pair<std::string_view, std::size_t>> {
        // The text from start to the next quote, and the position after that quote.
        std::size_t quote = all.find('"', start);
        if (quote == std::string_view::npos) return std::nullopt;
        return std::make_pair(all.substr(start, quote - start), quote + 1);
    };

    // Indent: T="<number>%".
    if (rest.substr(0, 3) == "T=\"") {
        std::size_t i = position + 3;
        bool negative = i < all.size() && all[i] == '-';
        if (negative || (i < all.size() && all[i] == '+')) ++i;
        std::size_t digits = i;
        long long n = 0;
        while (i < all.size() && isDigit(all[i])) {
            // Held at 2 to the power 31 so that a long row of digits cannot overflow the sum; the
            // clamp below then brings the result into the 32-bit range.
            n = std::min<long long>(n * 10 + (all[i] - '0'), 1LL << 31);
            ++i;
        }
        // Digits, percent sign and quote must all be there. Otherwise nothing is used up and, as
        // no table key begins with a capital T, the letters stay as text.
        if (i > digits && all.substr(i, 2) == "%\"") {
            position = i + 2;
            if (negative) n = -n;
            n = std::clamp<long long>(n, INT32_MIN, INT32_MAX);
            // An indent writes nothing when it is 0 or when only blanks lie between it and the
            // last line break. Elsewhere 5% gives a span with 5% padding around a no-break space.
            if (!fragmentEndsAfterLineBreak(currentSection()) && n != 0)
                emit(fragment, FVPMLTemplate::fill("<span style=\"padding-left: %d%%\">&#160;</span>",
                                                   {std::to_string(n)}));
            return;
        }
    }

    // Sidebar and footnote links: Sd="id"text\Sd, Fn="id"text\Fn.
    for (std::string_view key : {std::string_view("Sd"), std::string_view("Fn")}) {
        if (rest.substr(0, 4) != std::string(key) + "=\"") continue;
        auto id = quotedFrom(position + 4);
        // Without the closing quote the search goes on to the table, which has no row for Sd or
        // Fn, so the letters stay as text.
        if (!id) break;
        std::string end = "\\" + std::string(key);
        std::size_t close = all.find(end, id->second);
        if (close == std::string_view::npos) {
            // Without its end the link is dropped; the text after it stays text.
            position = id->second;
            return;
        }
        std::string_view label = all.substr(id->second, close - id->second);
        // Steps over the label and its end tag in one go, so scan meets neither. An empty id or
        // label is used up too but writes no link.
        position = close + end.size();
        if (!id->first.empty() && !label.empty()) {
            std::string_view pattern =
                key == "Sd" ? "<a href=\"#%@\">%@</a>" : "<sup><a href=\"#%@\">%@</a></sup>";
            emit(fragment, FVPMLTemplate::fill(pattern, {escapeAttribute(id->first), escapeAttribute(label)}));
        }
        return;
    }

    // Anchor: Q="name", placed before the next text.
    if (rest.substr(0, 3) == "Q=\"") {
        if (auto name = quotedFrom(position + 3)) {
            position = name->second;
            // Kept in escaped form: the same string becomes the id attribute and the key of the
            // anchor map, which contentOfSection searches with names cut out of finished markup.
            if (!name->first.empty()) pendingAnchor_ = escapeAttribute(name->first);
            return;
        }
    }

    // A character by its number: exactly three decimal digits.
    if (rest.substr(0, 1) == "a") {
        int number = threeDigitsAt(all, position + 1);
        // The letter is used up even when the digits are missing. With them, 151 becomes 8212
        // through characterCode and is written as a numeric reference.
        ++position;
        if (number < 0) return;
        position += 3;
        char32_t code = characterCode(number);
        // A reference to a code that XML does not allow would leave the page not well formed, so
        // such a number is used up and writes nothing.
        if (FVPMLEncodings::isXMLCharacter(code)) emit(fragment, "&#" + std::to_string(code) + ";");
        return;
    }

    // A character by its code: exactly four hexadecimal digits.
    if (rest.substr(0, 1) == "U") {
        long code = fourHexDigitsAt(all, position + 1);
        ++position;
        if (code < 0) return;
        std::string_view digits = all.substr(position, 4);
        position += 4;
        if (FVPMLEncodings::isXMLCharacter(static_cast<char32_t>(code)))
            emit(fragment, FVPMLTemplate::fill("&#x%@;", {digits}));
        return;
    }

    int row = tagAt(all, position);
    if (row < 0) return;  // not a tag: the backslash goes, the text stays
    const TagRow& tag = kTags[row];
    position += tag.key.size();
    std::optional<std::string_view> argument;
    // Without a closing quote there is no argument and position stays just after the key, so the
    // equals sign and what follows are read as text.
    if (tag.takesArgument && all.substr(position, 2) == "=\"") {
        if (auto quoted = quotedFrom(position + 2)) {
            argument = quoted->first;
            position = quoted->second;
        }
    }
    bool chapterComment = tag.key[0] == 'C';
    // scanChapterTag sets titles only for heading tags, so a C tag gets its title here. Without
    // quoted text the section stays untitled, and the next chapter tag takes it over.
    if (chapterComment && argument && !argument->empty()) currentSection().setTitle(makeSectionTitle(*argument));
    if (tag.outputs == 0) return;

    std::string escaped = argument ? escapeAttribute(*argument) : std::string();
    // The count before this occurrence decides for a two-part tag: 0, 2 and 4 open it, 1, 3 and 5
    // close it.
    int count = tagCounts_[row]++;
    if (tag.outputs == 2) {
        if (count % 2 == 1)
            closeTwoPartTag(row, fragment);
        else
            pushTag(OpenTag{row, escaped}, fragment);
    } else if (chapterComment) {
        emit(fragment, FVPMLTemplate::fill(tag.open, {breakingDashes(escaped)}));
    } else {
        emit(fragment, FVPMLTemplate::fill(tag.open, {escaped, escaped}));
    }
}

// Gives plain text, not markup: tags are dropped and character codes become UTF-8, so whoever
// writes the title must escape it. A q link around the word Notes leaves just Notes.
std::string FVPML2EPUB::makeSectionTitle(std::string_view pml) const {
    std::string out;
    std::size_t i = 0;
    while (i < pml.size()) {
        std::size_t backslash = pml.find('\\', i);
        if (backslash == std::string_view::npos) backslash = pml.size();
        out.append(pml.substr(i, backslash - i));
        // A backslash as the last character, which the cut at 80 can leave behind, has no tag
        // after it and is dropped.
        if (backslash + 1 >= pml.size()) break;
        std::size_t key = backslash + 1;
        char c = pml[key];
        if (c == 'a') {
            int number = threeDigitsAt(pml, key + 1);
            if (number >= 0) {
                char32_t code = characterCode(number);
                if (FVPMLEncodings::isXMLCharacter(code)) FVPMLEncodings::appendUTF8(out, code);
                // Moves past the letter and its three digits, also when the number gave no usable
                // character.
                i = key + 4;
                continue;
            }
        } else if (c == 'U') {
            long code = fourHexDigitsAt(pml, key + 1);
            if (code >= 0) {
                if (FVPMLEncodings::isXMLCharacter(static_cast<char32_t>(code)))
                    FVPMLEncodings::appendUTF8(out, static_cast<char32_t>(code));
                i = key + 5;
                continue;
            }
        } else if ((c == 'Q' || c == 'q' || c == 'T') && pml.substr(key + 1, 2) == "=\"") {
            // The argument is no part of the title, so it is skipped up to its closing quote; key
            // + 3 lies past the letter, the equals sign and the first quote.
            std::size_t quote = pml.find('"', key + 3);
            if (quote != std::string_view::npos) {
                i = quote + 1;
                continue;
            }
        }
        // Any other tag: the backslash and the character after it go.
        i = key + characterLength(pml, key);
    }
    return out;
}

// --- the tag stack ----------------------------------------------------------------------------

void FVPML2EPUB::emit(std::string& fragment, std::string_view markup) {
    // Inside a comment the check looks back into the fragment, so a dash that ends one piece and a
    // dash that starts the next are parted too. A chapter comment written there has its own end
    // mark broken into "- ->", which cannot end the outer comment early.
    if (!inComment_) {
        fragment.append(markup);
        return;
    }
    for (char c : markup) {
        if (c == '-' && !fragment.empty() && fragment.back() == '-') fragment.push_back(' ');
        fragment.push_back(c);
    }
}

void FVPML2EPUB::emitEscapedText(std::string& fragment, std::string_view text) {
    // Both branches write the same escapes and the same line breaks. Text in a comment has to pass
    // through emit for its dashes, while other text is copied in whole runs.
    if (inComment_) {
        std::string escaped;
        for (char c : text) {
            switch (c) {
                case '&': escaped += "&amp;"; break;
                case '<': escaped += "&lt;"; break;
                case '>': escaped += "&gt;"; break;
                case '\n': escaped += "<br />\n"; break;
                default: escaped.push_back(c);
            }
        }
        emit(fragment, escaped);
        return;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t special = text.find_first_of("&<>\n", i);
        if (special == std::string_view::npos) {
            fragment.append(text.substr(i));
            return;
        }
        fragment.append(text.substr(i, special - i));
        switch (text[special]) {
            case '&': fragment += "&amp;"; break;
            case '<': fragment += "&lt;"; break;
            case '>': fragment += "&gt;"; break;
            default: fragment += "<br />\n"; break;
        }
        i = special + 1;
    }
}

// Writes the opening markup and puts the tag on the stack, so the stack mirrors what is open in
// the fragment. reopenTags comes here too, for every tag but a sidebar.
void FVPML2EPUB::pushTag(OpenTag tag, std::string& fragment) {
    // Called for first openings; reopenTags writes the reopened form itself.
    if (tag.tag == kCommentTag) {
        // Appended directly, before inComment_ is set, because emit would pull the two dashes
        // apart inside a comment.
        fragment.append("<!-- ");
        inComment_ = true;
    } else if (tag.tag == kSidebarTag) {
        emit(fragment, FVPMLTemplate::fill("<a id=\"%@\">", {tag.argument}));
    } else {
        emit(fragment, FVPMLTemplate::fill(kTags[tag.tag].open, {tag.argument}));
    }
    binaryTagStack_.push_back(std::move(tag));
}

// The stack must not be empty. kSidebarTag is one past the end of kTags, so it has to be told
// apart before the table is read.
void FVPML2EPUB::popTag(std::string& fragment) {
    int tag = binaryTagStack_.back().tag;
    binaryTagStack_.pop_back();
    if (tag == kCommentTag) {
        // Appended directly to keep the end mark whole. Its leading space parts it from a dash
        // that ends the comment's text.
        fragment.append(" -->");
        inComment_ = false;
    } else {
        emit(fragment, tag == kSidebarTag ? std::string_view("</a>") : kTags[tag].close);
    }
}

// Closes from the innermost tag outwards until stopTag is on top, which stays open; -1 closes
// everything. The closed tags are returned with their arguments, outermost first, so that
// reopenTags can write them again.
std::vector<FVPML2EPUB::OpenTag> FVPML2EPUB::closeTags(int stopTag, std::string& fragment) {
    std::vector<OpenTag> popped;
    while (!binaryTagStack_.empty() && (stopTag < 0 || binaryTagStack_.back().tag != stopTag)) {
        popped.push_back(binaryTagStack_.back());
        popTag(fragment);
    }
    std::reverse(popped.begin(), popped.end());
    return popped;
}

// Writes each tag into the given fragment and puts it back on the stack, so a later closing tag
// still finds it. The fragment need not be the one the tags were closed in, as when a chapter
// starts a new section.
void FVPML2EPUB::reopenTags(std::vector<OpenTag> tags, std::string& fragment) {
    while (!tags.empty()) {
        OpenTag tag = std::move(tags.back());
        tags.pop_back();
        if (tag.tag == kSidebarTag) {
            // Its id was given where the sidebar began; an id twice would not be an anchor.
            emit(fragment, "<a>");
            binaryTagStack_.push_back(std::move(tag));
        } else {
            // A reopened link keeps pointing where it pointed.
            pushTag(std::move(tag), fragment);
        }
    }
}

// Tags may overlap in the book's text but not in XHTML. For b "one" i "two" b "three" i, the
// second b closes the em, then the strong, and opens the em again, so "three" stays in italics and
// the last i finds its tag.
void FVPML2EPUB::closeTwoPartTag(int tag, std::string& fragment) {
    bool open = std::any_of(binaryTagStack_.begin(), binaryTagStack_.end(),
                            [tag](const OpenTag& t) { return t.tag == tag; });
    // Reached when a sidebar end comes with none open, and from openSidebar, which asks for a
    // close every time.
    if (!open) return;
    auto closed = closeTags(tag, fragment);
    popTag(fragment);
    reopenTags(std::move(closed), fragment);
}

// Sidebars have no entry in tagCounts_, because their start and end are written differently;
// whether one is open is read off the stack.
void FVPML2EPUB::openSidebar(std::string_view id) {
    std::string& fragment = currentSection().xhtml();
    closeSidebar();  // the dump never nests them; a damaged file must not either
    std::string escaped = escapeAttribute(id);
    registerAnchor(escaped);
    pushTag(OpenTag{kSidebarTag, escaped}, fragment);
}

void FVPML2EPUB::closeSidebar() { closeTwoPartTag(kSidebarTag, currentSection().xhtml()); }

// A name used again moves to the later section. The pointer stays good until sections_ is emptied.
void FVPML2EPUB::registerAnchor(const std::string& escapedName) {
    anchorSections_[escapedName] = &currentSection();
}

bool FVPML2EPUB::fragmentEndsAfterLineBreak(const FVPMLSection& section) {
    // Whether the fragment has a line break followed by nothing but white space. Asked for each
    // indent tag; the answer is kept while only blanks are added, so the walk back never covers
    // the same blanks twice.
    const std::string& fragment = section.xhtml();
    if (lineBreakCheckSection_ == &section && lineBreakCheckLength_ <= fragment.size()) {
        // Blanks added since the last answer cannot change it.
        std::string_view added = std::string_view(fragment).substr(lineBreakCheckLength_);
        if (std::all_of(added.begin(), added.end(), isBlank)) {
            lineBreakCheckLength_ = fragment.size();
            return lineBreakCheckResult_;
        }
    }
    constexpr std::string_view lineBreak = "<br />\n";
    bool result = false;
    // Each step compares the 7 characters before end with the line break and only then steps back
    // over a blank; the break itself ends in a newline, so the other order would step into it.
    // With two spaces after a break the third step matches, while a letter there gives false at
    // once.
    for (std::size_t end = fragment.size();; --end) {
        if (end >= lineBreak.size() && std::string_view(fragment).substr(end - lineBreak.size(), lineBreak.size()) ==
                                           lineBreak) {
            result = true;
            break;
        }
        if (end == 0 || !isBlank(fragment[end - 1])) break;
    }
    lineBreakCheckSection_ = &section;
    lineBreakCheckLength_ = fragment.size();
    lineBreakCheckResult_ = result;
    return result;
}

// --- writing ----------------------------------------------------------------------------------

std::string FVPML2EPUB::contentOfSection(FVPMLSection& section) {
    // Needs a finished scan: every page carries the metadata of the whole book, and a link may
    // point to an anchor in a later section.
    std::string headers;
    for (const MetaRow& row : kMetaDictionary) {
        auto it = metaData_.find(std::string(row.key));
        if (it == metaData_.end()) continue;
        FVPMLTemplate::appendFilled(headers, row.headLine, {escapeAttribute(it->second)});
        headers.push_back('\n');
    }
    if (!section.title()) {
        auto it = metaData_.find("TITLE");
        if (it != metaData_.end()) section.setTitle(it->second);
    }

    std::string page;
    page.reserve(section.xhtml().size() + headers.size() + 512);
    page += "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
            "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
            "<head>\n"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n";
    page += headers;
    page += "</head>\n<body>\n<div>\n";

    // Internal links point at the file of the section that holds their anchor.
    constexpr std::string_view link = "<a href=\"#";
    const std::string& fragment = section.xhtml();
    std::size_t i = 0;
    // A link to #n1, with n1 in the third section, becomes section3.xhtml#n1. A name that is not
    // in the map keeps the bare #n1.
    while (i < fragment.size()) {
        std::size_t at = fragment.find(link, i);
        if (at == std::string::npos) break;
        std::size_t nameStart = at + link.size();
        std::size_t quote = fragment.find('"', nameStart);
        // Copies up to and including the opening quote, one character short of nameStart, so that
        // the file name can go between the quote and the number sign.
        page.append(fragment, i, nameStart - i - 1);
        if (quote != std::string::npos) {
            auto it = anchorSections_.find(fragment.substr(nameStart, quote - nameStart));
            if (it != anchorSections_.end()) page += it->second->fileName();
        }
        page.push_back('#');
        i = nameStart;
    }
    page.append(fragment, i);
    page += "</div>\n</body>\n</html>";
    return page;
}

// Writes the whole package, asking writing() before each image and each page. The manifest, guide
// and contents need only the sections' names, titles and levels, so they can be written before the
// pages.
bool FVPML2EPUB::writeSectionFilesToDirectory(const std::string& directory, const std::string& imageDirectory,
                                              bool copyImages, std::optional<core::Error>& error) {
    if (!writing()) return false;
    std::error_code ec;
    const fs::path root(directory);
    auto rootStatus = fs::status(root, ec);
    bool existed = fs::exists(rootStatus);
    // Refused before Cleanup exists, so a plain file standing where the folder should be is left
    // as it is.
    if (existed && !fs::is_directory(rootStatus)) {
        error = fileError(ENOTDIR, "Cannot write a book into", directory);
        return false;
    }
    if (!existed && !fs::create_directories(root, ec)) {
        error = fileError(ec ? ec.value() : EIO, "Could not create the folder", directory);
        return false;
    }

    // On failure, take away what was written: the whole folder when it was made here, else
    // only the book's own files, so that whatever else the caller keeps there survives.
    bool succeeded = false;
    // Every return from here on runs this, including a stop through writing(), until succeeded is
    // set as the last step. It relies on existed having been read before the folder was made.
    struct Cleanup {
        const fs::path& root;
        bool existed;
        bool& succeeded;
        ~Cleanup() {
            if (succeeded) return;
            std::error_code ignored;
            if (!existed) {
                fs::remove_all(root, ignored);
                return;
            }
            fs::remove(root / "mimetype", ignored);
            fs::remove_all(root / "META-INF", ignored);
            fs::remove_all(root / "OPS", ignored);
        }
    } cleanup{root, existed, succeeded};

    if (!writing() || !writeFile((root / "mimetype").string(), "application/epub+zip", error)) return false;

    if (!writing()) return false;
    fs::create_directories(root / "META-INF", ec);
    if (ec) {
        error = fileError(ec.value(), "Could not create the folder", (root / "META-INF").string());
        return false;
    }
    constexpr std::string_view container =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
        "<rootfiles>\n"
        "<rootfile full-path=\"OPS/book.opf\" media-type=\"application/oebps-package+xml\"/>\n"
        "</rootfiles>\n"
        "</container>\n";
    if (!writeFile((root / "META-INF" / "container.xml").string(), container, error)) return false;

    if (!writing()) return false;
    const fs::path ops = root / "OPS";
    fs::create_directories(ops, ec);
    if (ec) {
        error = fileError(ec.value(), "Could not create the folder", ops.string());
        return false;
    }

    // Package values: the caller's title and author win over the book's own.
    auto value = [this](const char* key) -> std::string {
        auto it = metaData_.find(key);
        return it == metaData_.end() ? std::string() : it->second;
    };
    // Empty and missing values both come out as Unknown, so none of the elements filled through
    // this is left empty.
    auto packageValue = [](const std::string& v) {
        std::string encoded = encodeXMLString(v);
        return encoded.empty() ? std::string("Unknown") : encoded;
    };
    const std::string title = packageValue(!title_.empty() ? title_ : value("TITLE"));
    const std::string creator = packageValue(!author_.empty() ? author_ : value("AUTHOR"));
    // Written both in the package and as dtb:uid in toc.ncx, where the two have to agree.
    const std::string identifier = packageValue(value("EISBN"));

    if (!writing()) return false;
    std::string opf = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                      "<package version=\"2.0\" unique-identifier=\"PrimaryID\" xmlns=\"http://www.idpf.org/2007/opf\">\n"
                      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                      "xmlns:opf=\"http://www.idpf.org/2007/opf\">\n";
    const std::string tabs(8, '\t');
    const std::pair<std::string_view, std::string> lines[] = {
        {"<dc:title>%@</dc:title>", title},
        {"<dc:identifier id=\"PrimaryID\" opf:scheme=\"URN\">%@</dc:identifier>", identifier},
        {"<dc:language>en</dc:language>", ""},
        {"<dc:creator opf:role=\"aut\">%@</dc:creator>", creator},
        {"<dc:publisher>%@</dc:publisher>", packageValue(value("PUBLISHER"))},
        {"<dc:description>%@</dc:description>", packageValue(value("DESCRIPTION"))},
        {"<dc:coverage>%@</dc:coverage>", packageValue(value("COVERAGE"))},
        {"<dc:source>%@</dc:source>", packageValue(value("SOURCE"))},
        {"<dc:date opf:event=\"original-publication\">%@</dc:date>", packageValue(value("DATE"))},
        {"<dc:rights>%@</dc:rights>", packageValue(value("COPYRIGHT"))},
    };
    bool first = true;
    for (const auto& [pattern, v] : lines) {
        if (!first) opf += tabs;
        first = false;
        FVPMLTemplate::appendFilled(opf, pattern, {v});
        opf.push_back('\n');
    }

    // The images, in name order. Only plain files are taken: a link or a folder in the image
    // folder could lead anywhere.
    std::vector<std::string> imageNames;
    // A missing image folder means a book without images, not a failure; a folder whose listing
    // breaks off does fail the conversion.
    if (!imageDirectory.empty() && fs::is_directory(imageDirectory, ec)) {
        for (fs::directory_iterator it(imageDirectory, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code statusError;
            // symlink_status does not follow a link, so even a link to a plain file fails this
            // test.
            if (fs::is_regular_file(it->symlink_status(statusError)))
                imageNames.push_back(it->path().filename().string());
        }
        if (ec) {
            error = fileError(ec.value(), "Could not read the image folder", imageDirectory);
            return false;
        }
        // A directory listing has no fixed order; sorting gives the same images the same img-
        // numbers each time.
        std::sort(imageNames.begin(), imageNames.end());
    }
    // The meta line written for a cover refers to the id "cover", which the loop below gives to
    // cover.png, so the two must keep the same spelling.
    const bool hasCover = std::find(imageNames.begin(), imageNames.end(), "cover.png") != imageNames.end() &&
                          ::access((fs::path(imageDirectory) / "cover.png").c_str(), R_OK) == 0;
    if (hasCover) opf += "<meta name=\"cover\" content=\"cover\"/>\n";
    opf += "</metadata>\n<manifest>\n<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\" />\n";
    for (const auto& section : sections_)
        FVPMLTemplate::appendFilled(opf, "<item id=\"%@\" href=\"%@\" media-type=\"application/xhtml+xml\" />\n",
                                    {section->identifier(), section->fileName()});

    int imageNumber = 0;
    for (const std::string& stored : imageNames) {
        if (!writing()) return false;
        // Names the dump wrote in the book's Palm Latin-1 get the UTF-8 name the text uses.
        std::string name = FVPMLEncodings::nameAsUTF8(stored);
        if (isOwnFileName(name)) {
            core::log("eReader conversion: image '" + name + "' would replace a file of the book; skipped");
            continue;
        }
        if (FVPMLEncodings::removingInvalidXMLCharacters(name) != name) {
            core::log("eReader conversion: an image name holds control characters; skipped");
            continue;
        }
        if (!placeImage(fs::path(imageDirectory) / stored, ops / name, copyImages, error)) return false;
        auto mediaType = imageMediaType(name);
        if (!mediaType) continue;
        // The number goes up only for listed images other than the cover: a.png, cover.png, d.gif
        // become img-1, cover, img-2.
        std::string id = name == "cover.png" ? std::string("cover") : "img-" + std::to_string(++imageNumber);
        FVPMLTemplate::appendFilled(opf, "<item id=\"%@\" href=\"%@\" media-type=\"%@\" />\n",
                                    {id, escapeAttribute(name), *mediaType});
    }
    opf += "</manifest>\n<spine toc=\"ncx\">\n";
    for (const auto& section : sections_)
        FVPMLTemplate::appendFilled(opf, "<itemref idref=\"%@\" linear=\"yes\"/>\n", {section->identifier()});
    opf += "</spine>\n<guide>\n";
    for (const auto& section : sections_)
        FVPMLTemplate::appendFilled(opf, "<reference type=\"text\" title=\"%@\" href=\"%@\"/>\n",
                                    {section->identifier(), section->fileName()});
    opf += "</guide>\n</package>";
    // The package file has to wait for the images, because its manifest is built while they are
    // placed.
    if (!writing() || !writeFile((ops / "book.opf").string(), opf, error)) return false;

    // The contents: one point per section, nested by level. Points are closed only while
    // some are open, so a section that jumps levels cannot unbalance the file.
    if (!writing()) return false;
    std::string ncx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" "
                      "\"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">\n"
                      "<ncx version=\"2005-1\" xml:lang=\"en-US\" xmlns=\"http://www.daisy.org/z3986/2005/ncx/\">\n"
                      "<head>\n"
                      "<!-- uid, depth, totalPageCount and maxPageNumber: readers expect all four -->\n";
    FVPMLTemplate::appendFilled(ncx, "<meta name=\"dtb:uid\" content=\"%@\"/>\n", {identifier});
    ncx += "<meta name=\"dtb:depth\" content=\"2\"/>\n"
           "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
           "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
           "</head>\n";
    FVPMLTemplate::appendFilled(ncx, "<docTitle><text>%@</text></docTitle>\n", {title});
    FVPMLTemplate::appendFilled(ncx, "<docAuthor><text>%@</text></docAuthor>\n", {creator});
    ncx += "<navMap>\n";
    int openPoints = 0;
    int previousLevel = 0;
    for (std::size_t n = 0; n < sections_.size(); ++n) {
        const FVPMLSection& section = *sections_[n];
        if (n > 0) {
            // Closes the points that the new one does not belong under, those at its own level or
            // deeper. For levels 0, 1, 1, 0 it closes 0, then 1, then 2 points, and the loop after
            // the last section closes the one that remains.
            int close = std::clamp(previousLevel - section.tocLevel() + 1, 0, openPoints);
            for (int k = 0; k < close; ++k) ncx += "</navPoint>\n";
            openPoints -= close;
        }
        std::string label = section.title().value_or("");
        if (label.empty()) {
            // A book of one untitled section shows the caller's title. Otherwise an untitled
            // section shows its place, so the third one reads 3.
            if (sections_.size() == 1 && !title_.empty())
                label = title_;
            else
                label = std::to_string(n + 1);
        }
        // Section titles are plain text, so they are escaped here. A title cut from several lines
        // is then put on one.
        label = FVStringAdditions::stringByTrimmingWhitespace(encodeXMLString(label));
        std::replace(label.begin(), label.end(), '\n', ' ');
        std::replace(label.begin(), label.end(), '\r', ' ');
        FVPMLTemplate::appendFilled(
            ncx, "<navPoint playOrder=\"%d\" id=\"%@\"><navLabel><text>%@</text></navLabel><content src=\"%@\"/>\n",
            {std::to_string(n + 1), section.identifier(), label, section.fileName()});
        ++openPoints;
        previousLevel = section.tocLevel();
    }
    for (int k = 0; k < openPoints; ++k) ncx += "</navPoint>\n";
    ncx += "</navMap>\n</ncx>";
    if (!writeFile((ops / "toc.ncx").string(), ncx, error)) return false;

    // Each page is built, written and dropped before the next, so only one finished page is in
    // memory besides the fragments.
    for (const auto& section : sections_) {
        if (!writing()) return false;
        if (!writeFile((ops / section->fileName()).string(), contentOfSection(*section), error)) return false;
    }
    succeeded = true;
    return true;
}

// Builds each page again from the sections in memory and parses it, reading nothing from disk, so
// it checks the last conversion. The first page that does not parse gives false.
bool FVPML2EPUB::validateSectionFiles() {
    for (const auto& section : sections_) {
        // Compares with StatusCancelled itself: once convertData has ended normally the status is
        // idle, which must not stop this check.
        if (status_.load() == StatusCancelled) return false;
        // The shared parser loads no DTD and expands no entity; namespaces are on.
        xml::Parser parser(contentOfSection(*section));
        if (!parser.parse()) return false;
    }
    return true;
}

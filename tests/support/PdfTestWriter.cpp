/*
 * Builds small PDF files in memory from hand-written object bodies, and uses that to make the test
 * books. PdfTestWriter collects bodies by object number, and bytes() lays them out with a
 * cross-reference table and trailer. The fixtures first reserve numbers for objects that refer to
 * each other, then set their bodies, and set root before calling bytes(). Text goes through
 * literal or utf16Hex where it needs escaping or Unicode.
 */
#include "PdfTestWriter.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>

int PdfTestWriter::add(const std::string& body) {
    int number = reserve();
    set(number, body);
    return number;
}

void PdfTestWriter::set(int number, const std::string& body) { objects_[number] = body; }

// extra is added to the stream's dictionary beside /Length, so it must be written as PDF key and
// value pairs.
int PdfTestWriter::addStream(const std::string& data, const std::string& extra) {
    int number = reserve();
    setStream(number, data, extra);
    return number;
}

// /Length counts the data alone: the newline before endstream is outside it, as PDF expects.
void PdfTestWriter::setStream(int number, const std::string& data, const std::string& extra) {
    set(number, "<< /Length " + std::to_string(data.size()) + " " + extra + " >>\nstream\n" + data + "\nendstream");
}

std::string PdfTestWriter::bytes() const {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    // One more than the highest object number, because the table also has an entry for object 0;
    // with no objects that entry stands alone.
    const int size = objects_.empty() ? 1 : objects_.rbegin()->first + 1;
    // Offset 0 marks a number without a body. It cannot be mistaken for a real offset, since the
    // 15-byte header comes first and the first object therefore starts at 15.
    std::vector<std::size_t> offsets(static_cast<std::size_t>(size), 0);
    for (const auto& [number, body] : objects_) {
        offsets[static_cast<std::size_t>(number)] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(size) + "\n";
    char line[32];
    // Each entry must be exactly 20 bytes, newline included, because readers find entry i by
    // multiplication. An object at offset 15 gives "0000000015 00000 n " plus the newline. Object
    // 0 heads the free list with generation 65535, and gaps in the numbering are written as free
    // entries too.
    for (int i = 0; i < size; ++i) {
        if (i == 0 || !offsets[static_cast<std::size_t>(i)])
            std::snprintf(line, sizeof line, "%010d %05d f \n", 0, i == 0 ? 65535 : 0);
        else
            std::snprintf(line, sizeof line, "%010zu %05d n \n", offsets[static_cast<std::size_t>(i)], 0);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) + " 0 R";
    if (info) out += " /Info " + std::to_string(info) + " 0 R";
    // id1 alone decides whether an /ID is written, so id2 has to be set along with it. Both are
    // hex digits without the angle brackets.
    if (!id1.empty()) out += " /ID [<" + id1 + "> <" + id2 + ">]";
    out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

void PdfTestWriter::write(const std::string& path) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string data = bytes();
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    // A file that could not be opened is caught here as well, since writing to a failed stream
    // leaves it failed.
    if (!file) throw std::runtime_error("cannot write " + path);
}

// Gives a PDF string in parentheses that is pure ASCII: "caf\xE9" becomes (caf\351). Looping over
// unsigned char keeps bytes from 0x80 up positive for the range test and the octal format.
std::string PdfTestWriter::literal(const std::string& latin1) {
    std::string out = "(";
    for (unsigned char c : latin1) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Three octal digits are written even for small values, so that a digit following in
            // the text is not read as part of the escape.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

std::string PdfTestWriter::utf16Hex(const std::u16string& text) {
    std::string out = "<FEFF";
    char hex[8];
    for (char16_t c : text) {
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
        out += hex;
    }
    return out + ">";
}

namespace PdfFixtures {

namespace {

// An indirect reference; the generation is always 0, matching the "0 obj" that bytes() writes.
std::string ref(int n) { return std::to_string(n) + " 0 R"; }

std::string rect(const Link& l) {
    char out[96];
    std::snprintf(out, sizeof out, "[%g %g %g %g]", l.x1, l.y1, l.x2, l.y2);
    return out;
}

// Names the font /F1, which pages inherit from the resources of the page tree root. The default
// baseline of 350 lies near the top of a 400-unit page.
std::string textLine(const std::string& latin1, int y = 350) {
    return "BT /F1 18 Tf 20 " + std::to_string(y) + " Td " + PdfTestWriter::literal(latin1) + " Tj ET";
}

// target is a whole dictionary entry, either "/A << ... >>" for an action or "/Dest ..." for a
// destination.
std::string linkAnnot(const Link& l, const std::string& target) {
    return "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect " + rect(l) + " " + target + " >>";
}

std::string uriTarget() { return "/A << /S /URI /URI " + PdfTestWriter::literal(kURI) + " >>"; }

// The two parts differ, so a test can tell which one a reader uses. Books from flatBook and
// sampleBook share this pair when withID is set, so the ID does not tell them apart.
constexpr const char* kID1 = "0123456789ABCDEF0123456789ABCDEF";
constexpr const char* kID2 = "FEDCBA9876543210FEDCBA9876543210";

// Pages of text in a flat tree; outline(pages) returns the "Outlines" object number or 0.
std::string flatBook(const std::vector<std::string>& texts, bool withID,
                     const std::function<int(PdfTestWriter&, const std::vector<int>&)>& outline) {
    PdfTestWriter w;
    int font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // Reserved before the pages because they name it as /Parent, while its own body needs the
    // finished list of pages.
    int pagesRoot = w.reserve();
    std::vector<int> pages;
    std::string kids;
    for (const auto& text : texts) {
        int contents = w.addStream(textLine(text));
        int page = w.add("<< /Type /Page /Parent " + ref(pagesRoot) + " /Contents " + ref(contents) + " >>");
        pages.push_back(page);
        kids += ref(page) + " ";
    }
    w.set(pagesRoot, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(texts.size()) +
                         " /MediaBox [0 0 300 400] /Resources << /Font << /F1 " + ref(font) + " >> >> >>");
    // Called once every page has its number, so that outline items can point at them; an empty
    // function or a result of 0 leaves /Outlines out of the catalog.
    int outlines = outline ? outline(w, pages) : 0;
    w.root = w.add("<< /Type /Catalog /Pages " + ref(pagesRoot) +
                   (outlines ? " /Outlines " + ref(outlines) : std::string()) + " >>");
    w.info = w.add("<< /Title (Text Book) /Author (Tess Writer) >>");
    if (withID) {
        w.id1 = kID1;
        w.id2 = kID2;
    }
    return w.bytes();
}

}  // namespace

// outlinePages holds page numbers counted from 1, each within pageTexts, and makes one chapter per
// entry: {1, 3} gives "Chapter 1" on pages[0] and "Chapter 2" on pages[2]. A repeated number gives
// two chapters on one page.
std::string textBook(const std::vector<std::string>& pageTexts, const std::vector<int>& outlinePages, bool withID) {
    return flatBook(pageTexts, withID, [&](PdfTestWriter& w, const std::vector<int>& pages) {
        if (outlinePages.empty()) return 0;
        int outlines = w.reserve();
        std::vector<int> items;
        // All items get their numbers before any body is written, because /Next refers forward to
        // the following item.
        for (std::size_t i = 0; i < outlinePages.size(); ++i) items.push_back(w.reserve());
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::string body = "<< /Title (Chapter " + std::to_string(i + 1) + ") /Parent " + ref(outlines) +
                               " /Dest [" + ref(pages[static_cast<std::size_t>(outlinePages[i] - 1)]) + " /Fit]";
            if (i + 1 < items.size()) body += " /Next " + ref(items[i + 1]);
            w.set(items[i], body + " >>");
        }
        w.set(outlines, "<< /Type /Outlines /First " + ref(items.front()) + " /Last " + ref(items.back()) + " >>");
        return outlines;
    });
}

// An outline whose links form loops: a walk that follows /Next without remembering what it has
// visited goes A, B, A, B without end, and descending through C leads back to A as well.
std::string cyclicOutlineBook() {
    return flatBook({"one", "two", "three"}, true, [](PdfTestWriter& w, const std::vector<int>& pages) {
        int outlines = w.reserve(), a = w.reserve(), b = w.reserve(), c = w.reserve();
        w.set(a, "<< /Title (A) /Dest [" + ref(pages[0]) + " /Fit] /Next " + ref(b) + " /First " + ref(c) + " >>");
        // The child's "Next" leads back up to its parent, and the last item back to the first.
        w.set(c, "<< /Title (C) /Dest [" + ref(pages[1]) + " /Fit] /Next " + ref(a) + " >>");
        w.set(b, "<< /Title (B) /Dest [" + ref(pages[2]) + " /Fit] /Next " + ref(a) + " >>");
        w.set(outlines, "<< /Type /Outlines /First " + ref(a) + " /Last " + ref(b) + " >>");
        return outlines;
    });
}

// Twelve pages in a three-level tree, each made for a particular reading case: split strings, a
// trim box, rotation, no text, a large page. The word "needle" occurs five times: once each on
// pages 3, 9 and 11, and twice on page 7. Links and outline items reach their targets by each form
// of destination used here: direct arrays, names, strings and GoTo actions.
std::string sampleBook(bool withID) {
    PdfTestWriter w;
    int font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    int root = w.reserve(), a = w.reserve(), b = w.reserve();
    int a1 = w.reserve(), a2 = w.reserve(), b1 = w.reserve(), b2 = w.reserve();
    // Thirteen slots so that page numbers index directly from 1; slot 0 stays unused.
    std::vector<int> p(13);
    for (int i = 1; i <= 12; ++i) p[static_cast<std::size_t>(i)] = w.reserve();
    auto page = [&](int n) { return ref(p[static_cast<std::size_t>(n)]); };

    // The page size and font stand only here, so pages get them by inheritance through two levels
    // of nodes; page 8 overrides the size.
    w.set(root, "<< /Type /Pages /Kids [" + ref(a) + " " + ref(b) +
                    "] /Count 12 /MediaBox [0 0 300 400] /Resources << /Font << /F1 " + ref(font) + " >> >> >>");
    w.set(a, "<< /Type /Pages /Parent " + ref(root) + " /Kids [" + ref(a1) + " " + ref(a2) + "] /Count 6 >>");
    w.set(b, "<< /Type /Pages /Parent " + ref(root) + " /Kids [" + ref(b1) + " " + ref(b2) + "] /Count 6 >>");
    auto leaf = [&](int node, int parent, int first) {
        w.set(node, "<< /Type /Pages /Parent " + ref(parent) + " /Kids [" + page(first) + " " + page(first + 1) + " " +
                        page(first + 2) + "] /Count 3 >>");
    };
    leaf(a1, a, 1);
    leaf(a2, a, 4);
    leaf(b1, b, 7);
    leaf(b2, b, 10);
    // Has to agree with the leaf calls above, or a page's /Parent would name a node that does not
    // list it.
    auto parentOf = [&](int n) { return n <= 3 ? a1 : n <= 6 ? a2 : n <= 9 ? b1 : b2; };
    auto setPage = [&](int n, const std::string& content, const std::string& extra = std::string()) {
        int contents = w.addStream(content);
        w.set(p[static_cast<std::size_t>(n)],
              "<< /Type /Page /Parent " + ref(parentOf(n)) + " /Contents " + ref(contents) + " " + extra + " >>");
    };

    // The re operator takes a corner with width and height, so the opposite corner is turned into
    // differences.
    char box[96];
    std::snprintf(box, sizeof box, "0 g %g %g %g %g re f", kDarkBox.x1, kDarkBox.y1, kDarkBox.x2 - kDarkBox.x1,
                  kDarkBox.y2 - kDarkBox.y1);
    // Page 1 refers to its annotation array as a separate object, while pages 5 and 8 hold theirs
    // inline, so both forms occur.
    int annots =
        w.add("[" + linkAnnot(kURILink, uriTarget()) + " " + linkAnnot(kNameLink, "/Dest /Chap2") + " " +
              linkAnnot(kStringLink, "/Dest (NamesOnly)") + " " + linkAnnot(kPlainArrayLink, "/Dest /PlainArr") + "]");
    // "Hello" is split inside a TJ array; the 120 moves the second part left by 120/1000 of 18,
    // about 2.2 units, so the word should still read as one.
    setPage(1,
            std::string(box) + "\nBT /F1 18 Tf 20 370 Td [(Hel) 120 (lo)] TJ ET\nBT /F1 18 Tf 20 100 Td " +
                PdfTestWriter::literal("caf\xE9") + " Tj ET",
            "/Annots " + ref(annots));
    // Covers the other operators that show text: ' and " each move to the next line first, so with
    // a leading of 20 the baselines are 350, 330 and 310. The 1 and 2 set word and character
    // spacing.
    setPage(2, "BT /F1 18 Tf 20 20 TL 20 350 Td [(ab) (cd)] TJ (quote line) ' 1 2 (dquote line) \" ET");
    setPage(3, textLine("needle three"));
    // The blue fill covers the whole media box, but the trim box leaves 200 by 300 units of it;
    // the text starts inside that area.
    setPage(4, "0 0 1 rg 0 0 300 400 re f BT 0 g /F1 18 Tf 60 300 Td (Page 4) Tj ET", "/TrimBox [50 50 250 350]");
    // Shown turned clockwise, the page is 400 wide and 300 high, and the black box from the lower
    // left corner appears at the upper left, 50 wide and 100 high.
    setPage(5, "0 g 0 0 100 50 re f " + textLine("Page 5"),
            "/Rotate 90 /Annots [" + linkAnnot(kRotatedLink, uriTarget()) + "]");
    // A grey rectangle and no text at all, for the case of a page with nothing to extract.
    setPage(6, "0.5 g 50 50 200 300 re f");
    setPage(7, "BT /F1 18 Tf 20 350 Td (needle one) Tj 0 -20 Td (and needle two) Tj ET");
    setPage(8, "BT /F1 48 Tf 100 1500 Td (Page 8) Tj ET",
            "/MediaBox [0 0 1200 1600] /Annots [" + linkAnnot(kLargeLink, uriTarget()) + "]");
    setPage(9, textLine("needle nine"));
    setPage(10, textLine("Page 10"));
    setPage(11, textLine("needle eleven"));
    setPage(12, textLine("Page 12"));

    // The catalog's /Dests dictionary is keyed by name and the tree below by string. Each holds
    // one destination as a bare array and one wrapped in a dictionary with /D, so both shapes
    // occur in both places.
    int dests = w.add("<< /Chap2 << /D [" + page(5) + " /Fit] >> /PlainArr [" + page(4) + " /Fit] >>");
    int n2 = w.add("<< /Limits [(Chap9) (Chap9)] /Names [(Chap9) [" + page(9) + " /Fit]] >>");
    int n3 = w.add("<< /Limits [(NamesOnly) (NamesOnly)] /Names [(NamesOnly) << /D [" + page(7) + " /Fit] >>] >>");
    // The leaves must stay in key order, Chap9 before NamesOnly, as readers may search the tree by
    // the /Limits.
    int n1 = w.add("<< /Kids [" + ref(n2) + " " + ref(n3) + "] >>");

    int outlines = w.reserve();
    int o1 = w.reserve(), o1a = w.reserve(), o1ai = w.reserve(), oU = w.reserve(), oUc = w.reserve();
    int o2 = w.reserve(), oM = w.reserve(), oMc = w.reserve(), o3 = w.reserve(), o4 = w.reserve();
    // Top level in order: One (page 3), an item without a title, Two (page 5 through Chap2),
    // Missing, Three (page 7) and Four (page 9).
    w.set(o1, "<< /Title (One) /Parent " + ref(outlines) + " /Dest [" + page(3) + " /XYZ 0 400 0] /First " + ref(o1a) +
                  " /Last " + ref(o1a) + " /Next " + ref(oU) + " >>");
    // PlainArr is given as a string here but stands only in the /Dests dictionary, so page 4 is
    // reached only by a reader that looks there for strings too.
    w.set(o1a, "<< /Title (One A) /Parent " + ref(o1) + " /Dest (PlainArr) /First " + ref(o1ai) + " /Last " +
                   ref(o1ai) + " >>");
    w.set(o1ai, "<< /Title (One A i) /Parent " + ref(o1a) + " /A << /S /GoTo /D [" + page(4) + " /Fit] >> >>");
    // Has no /Title but does have a child, which shows what a reader does with the children of an
    // item it cannot name.
    w.set(oU, "<< /Parent " + ref(outlines) + " /Dest [" + page(1) + " /Fit] /First " + ref(oUc) + " /Last " +
                  ref(oUc) + " /Next " + ref(o2) + " >>");
    w.set(oUc, "<< /Title (Hidden child) /Parent " + ref(oU) + " /Dest [" + page(1) + " /Fit] >>");
    w.set(o2, "<< /Title (Two) /Parent " + ref(outlines) + " /Dest /Chap2 /Next " + ref(oM) + " >>");
    // /Nowhere is defined in neither place, while the child below has a valid target on page 2.
    w.set(oM, "<< /Title (Missing) /Parent " + ref(outlines) + " /Dest /Nowhere /First " + ref(oMc) + " /Last " +
                  ref(oMc) + " /Next " + ref(o3) + " >>");
    w.set(oMc, "<< /Title (Missing child) /Parent " + ref(oM) + " /Dest [" + page(2) + " /Fit] >>");
    w.set(o3, "<< /Title (Three) /Parent " + ref(outlines) + " /Dest (NamesOnly) /Next " + ref(o4) + " >>");
    w.set(o4, "<< /Title (Four) /Parent " + ref(outlines) + " /A << /S /GoTo /D (Chap9) >> >>");
    w.set(outlines, "<< /Type /Outlines /First " + ref(o1) + " /Last " + ref(o4) + " >>");

    w.root = w.add("<< /Type /Catalog /Pages " + ref(root) + " /Outlines " + ref(outlines) + " /Dests " + ref(dests) +
                   " /Names << /Dests " + ref(n1) + " >> >>");
    // The title is UTF-16 and the author an octal-escaped byte string, so both text encodings are
    // read; the keywords mix a comma with a double space as separators.
    w.info = w.add("<< /Title " + PdfTestWriter::utf16Hex(u"\u00DCber") + " /Author " +
                   PdfTestWriter::literal("Ann \xC4rger") + " /Subject (s) /Keywords (alpha,beta  gamma) >>");
    if (withID) {
        w.id1 = kID1;
        w.id2 = kID2;
    }
    return w.bytes();
}

// pageExtra and catalogExtra are raw dictionary entries added to the page and the catalog.
std::string onePage(const std::string& content, const std::string& pageExtra, const std::string& catalogExtra,
                    const std::function<void(PdfTestWriter&, int pages, int page)>& more) {
    PdfTestWriter w;
    int font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    int pages = w.reserve(), page = w.reserve();
    int contents = w.addStream(content);
    w.set(page, "<< /Type /Page /Parent " + ref(pages) + " /Contents " + ref(contents) + " " + pageExtra + " >>");
    w.set(pages, "<< /Type /Pages /Kids [" + ref(page) +
                     "] /Count 1 /MediaBox [0 0 300 400] /Resources << /Font << /F1 " + ref(font) + " >> >> >>");
    // Runs after both bodies are set, so it can add objects or replace the page or the page tree
    // with set(), where the last body wins.
    if (more) more(w, pages, page);
    w.root = w.add("<< /Type /Catalog /Pages " + ref(pages) + " " + catalogExtra + " >>");
    return w.bytes();
}

}  // namespace PdfFixtures

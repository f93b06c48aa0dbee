/*
 * Lays out an EPUB 2 book as a folder, which can be opened directly or packed into a ZIP file. The
 * parts find each other by name: the container points to OPS/content.opf, whose manifest lists the
 * sections and toc.ncx, and whose spine gives the reading order. The section loop writes the
 * section files and gathers manifest and spine text together, so the package file can only be
 * written after it.
 */
#include "EPUBTestBook.h"

#include <glib.h>
#include <locale.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "epub/FVEPUBBookContent.h"
#include "platform/core/Paths.h"

namespace epubtest {

void writeBook(const std::string& folder, const std::vector<Section>& sections,
               const std::vector<std::pair<std::string, std::string>>& nav) {
    testsupport::writeFile(folder + "/mimetype", "application/epub+zip");
    testsupport::writeFile(folder + "/META-INF/container.xml",
                           "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
                           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                           "<rootfile full-path=\"OPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                           "</rootfiles></container>");
    // The id must match the spine's toc attribute, which is how a reader finds the table of
    // contents.
    std::string manifest = "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>";
    std::string spine;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // The id ties a manifest item to its spine entry: the first section is "s0", the next
        // "s1". Vector order is therefore reading order. File names go into the href unescaped, so
        // they must hold no ampersands or quotes.
        const std::string id = "s" + std::to_string(i);
        const bool svg = sections[i].file.ends_with(".svg");
        manifest += "<item id=\"" + id + "\" href=\"" + sections[i].file + "\" media-type=\"" +
                    (svg ? "image/svg+xml" : "application/xhtml+xml") + "\"/>";
        spine += "<itemref idref=\"" + id + "\"/>";
        // An SVG section's body is the complete document, so it is written as it stands and its
        // head is ignored.
        if (svg) {
            testsupport::writeFile(folder + "/OPS/" + sections[i].file, sections[i].body);
            continue;
        }
        // Head and body are inserted as markup, so they must be well-formed XHTML; a test can also
        // break them on purpose.
        testsupport::writeFile(folder + "/OPS/" + sections[i].file,
                               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                               "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Section</title>" +
                                   sections[i].head + "</head><body>" + sections[i].body + "</body></html>");
    }
    testsupport::writeFile(folder + "/OPS/content.opf",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"id\">"
                           "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Test Book</dc:title>"
                           "<dc:identifier id=\"id\">test-book</dc:identifier><dc:language>en</dc:language></metadata>"
                           "<manifest>" +
                               manifest + "</manifest><spine toc=\"ncx\">" + spine + "</spine></package>");
    std::string points;
    for (std::size_t i = 0; i < nav.size(); ++i) {
        // Ids and playOrder count from 1, and the entries form one flat list without nesting.
        const std::string n = std::to_string(i + 1);
        std::string label = nav[i].first, src = nav[i].second;
        // Both values are escaped since src sits in a quoted attribute and label in element text.
        // Working on single characters into a new string keeps an ampersand that an escape adds
        // from being escaped again.
        for (auto* s : {&label, &src}) {
            std::string escaped;
            for (char c : *s) {
                if (c == '&')
                    escaped += "&amp;";
                else if (c == '<')
                    escaped += "&lt;";
                else if (c == '"')
                    escaped += "&quot;";
                else
                    escaped += c;
            }
            *s = escaped;
        }
        points += "<navPoint id=\"p" + n + "\" playOrder=\"" + n + "\"><navLabel><text>" + label +
                  "</text></navLabel><content src=\"" + src + "\"/></navPoint>";
    }
    testsupport::writeFile(folder + "/OPS/toc.ncx",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\"><head/>"
                           "<docTitle><text>Test Book</text></docTitle><navMap>" +
                               points + "</navMap></ncx>");
}

void packBook(const std::string& folder, const std::string& file) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).generic_string());
    // Directory iteration has no set order; sorting gives the same entry order for the same files.
    std::sort(names.begin(), names.end());
    std::vector<ziptest::Entry> entries;
    // The EPUB container format wants mimetype first and uncompressed, hence method 0. Its text is
    // fixed here, and the folder's own copy is skipped below so the name isn't packed twice.
    entries.push_back({.name = "mimetype", .data = "application/epub+zip", .method = 0});
    for (const auto& name : names) {
        if (name == "mimetype") continue;
        std::string data;
        // A file that can't be read fails the running test, but packing goes on with the remaining
        // names.
        EXPECT_TRUE(core::Paths::readFile(folder + "/" + name, data)) << name;
        entries.push_back({.name = name, .data = data});
    }
    testsupport::writeFile(file, ziptest::build(entries));
}

std::shared_ptr<FVEPUBBookContent> open(const std::string& folder, const std::string& cacheDirectory) {
    return std::make_shared<FVEPUBBookContent>(folder, cacheDirectory);
}

}  // namespace epubtest

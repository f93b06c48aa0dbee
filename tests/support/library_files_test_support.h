/*
 * Builds books for the library tests and a library to import them into. zip() packs entries
 * uncompressed with the little-endian writers, and epub() uses it to wrap a one-page book around
 * the metadata it is given. The fixture clears the defaults and the container, opens a database
 * and puts an FVLibrary on it; importEPUB() then runs the whole chain from title to imported book.
 * rows() and listing() read back what the database and a folder hold.
 */
#pragma once
// Helpers of the library file, import, export and editing tests: real ZIP and EPUB files,
// a library over a real database in the test's container, the notifications it posts.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "FolivoDefaults.h"
#include "TestSupport.h"
#include "db/FMDatabase.h"
#include "library_test_support.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"

namespace libraryfiles {

// Low byte first, as ZIP stores its fields: 0x4b50 goes out as 50 4b. Bits above the sixteenth are
// dropped, so lengths and counts passed here must stay below 65536.
inline void le16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void le32(std::string& out, unsigned long v) {
    le16(out, static_cast<unsigned>(v & 0xffff));
    le16(out, static_cast<unsigned>((v >> 16) & 0xffff));
}

// A ZIP file of stored entries, in the order given.
inline std::string zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out, central;
    for (const auto& [name, data] : entries) {
        unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        // Taken before the local header is written, since the directory record must point at that
        // header. A header is 30 bytes plus the name, so after "mimetype" (8 bytes) with its 20
        // bytes of data the second entry starts at 58.
        std::size_t offset = out.size();
        le32(out, 0x04034b50);
        // The third field is the method, 0 for stored, which is why both sizes below are the same.
        // 0x21 is the DOS date 1 January 1980, the earliest the format can hold.
        le16(out, 10), le16(out, 0), le16(out, 0), le16(out, 0), le16(out, 0x21);
        le32(out, crc), le32(out, data.size()), le32(out, data.size());
        le16(out, static_cast<unsigned>(name.size())), le16(out, 0);
        out += name + data;
        le32(central, 0x02014b50);
        le16(central, 20), le16(central, 10), le16(central, 0), le16(central, 0), le16(central, 0), le16(central, 0x21);
        le32(central, crc), le32(central, data.size()), le32(central, data.size());
        le16(central, static_cast<unsigned>(name.size())), le16(central, 0), le16(central, 0), le16(central, 0),
            le16(central, 0);
        le32(central, 0), le32(central, offset);
        central += name;
    }
    // The end record needs the directory's offset, so it is read before central is appended.
    std::size_t at = out.size();
    out += central;
    le32(out, 0x06054b50);
    le16(out, 0), le16(out, 0), le16(out, static_cast<unsigned>(entries.size())),
        le16(out, static_cast<unsigned>(entries.size()));
    le32(out, central.size()), le32(out, at), le16(out, 0);
    return out;
}

// A small EPUB book; metadata is the inside of <metadata> (titles, creators, subjects).
inline std::string epub(const std::string& metadata, const std::string& text = "A page of text.") {
    const std::string container =
        "<?xml version=\"1.0\"?><container version=\"1.0\" "
        "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile full-path=\"OEBPS/book.opf\" "
        "media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
    // metadata and text go in as they are: elements in them work, and plain text with an ampersand
    // must pass through xmlEscaped() first.
    const std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
        "unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
        metadata +
        "</metadata><manifest><item id=\"p1\" href=\"p1.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"p1\"/></spine></package>";
    const std::string page =
        "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>p</title></head><body><p>" +
        text + "</p></body></html>";
    return zip({{"mimetype", "application/epub+zip"},
                {"META-INF/container.xml", container},
                {"OEBPS/book.opf", opf},
                {"OEBPS/p1.xhtml", page}});
}

// Text as it must stand inside an element of the package file.
inline std::string xmlEscaped(const std::string& text) {
    // One pass over the input, so the ampersands written here are not escaped again; text that is
    // already escaped gains a second level.
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

inline std::string titled(const std::string& title, const std::string& author) {
    return "<dc:title>" + title + "</dc:title><dc:creator>" + author + "</dc:creator>";
}

// Makes a file look settled (not being copied in any more).
inline void age(const std::string& path) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
}

inline std::string sharedFolder() { return FVStringAdditions::stringWithImportExportPath(); }

// Every notification of the library's names while it lives, as "name" or "name:title".
class Notifications {
public:
    Notifications() {
        token_ =
            core::NotificationCenter::defaultCenter().addObserver("", nullptr, [this](const core::Notification& n) {
                if (n.name.rfind("FVLibrary", 0) != 0) return;
                std::string line = n.name;
                // The pointer form of any_cast gives null for a payload of another type, so such a
                // notification is noted by its name alone.
                if (auto* book = std::any_cast<std::shared_ptr<FVBook>>(&n.payload)) line += ":" + (*book)->title();
                lines.push_back(line);
            });
    }
    std::vector<std::string> lines;

private:
    core::ObserverToken token_;
};

// A library over a new database file, in this test process's own container.
class LibraryFilesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        core::UserDefaults::standard().resetForTesting();
        core::Paths::removeAll(core::Paths::containerRoot());
        db_ = file_.open();
        // The library asks this function for the time, so a test moves its clock by setting now_.
        library_ = std::make_unique<FVLibrary>(db_, [this] { return now_; });
        core::Paths::createDirectories(sharedFolder());
    }
    void TearDown() override {
        // The library goes first because its clock reads this fixture. The injector is set on the
        // class, not on one library, and would otherwise carry over into the next test.
        library_.reset();
        FVLibrary::setFileFailureInjectorForTesting(nullptr);
    }

    // A book file in a folder of the test's own.
    std::string bookFile(const std::string& name, const std::string& bytes) {
        std::string path = work_.file(name);
        testsupport::writeFile(path, bytes);
        return path;
    }
    std::shared_ptr<FVBook> importEPUB(const std::string& title, const std::string& author,
                                       const std::string& uuid = "") {
        // The title serves as file name and as XML at once, so it must suit both, and two books of
        // one title use the same path in work_.
        return library_->importBookWithPath(bookFile(title + ".epub", epub(titled(title, author))), false, std::nullopt,
                                            std::nullopt, uuid);
    }
    std::vector<std::string> rows(const std::string& sql) { return librarytest::rows(*db_, sql); }
    static std::vector<std::string> listing(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code, a folder that cannot be opened gives an empty list instead of an
        // exception.
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The order of these members matters: they are destroyed from the last to the first, so
    // library_ and db_ go before the folder holding the database file.
    librarytest::DatabaseFile file_;
    testsupport::TempDir work_;
    std::shared_ptr<FMDatabase> db_;
    std::unique_ptr<FVLibrary> library_;
    double now_ = 800000000.0;
};

}  // namespace libraryfiles

// The real program on a disk that is really full and on a library folder that really cannot be
// written (mounts of the program's own, made without privileges: own_mounts): it says so in
// plain words, naming the library's folder, never shows an empty library in place of the one it
// could not open, changes nothing, quits cleanly; books that could not come in for want of
// space wait in Documents and come in at the next pass once there is room.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "Artifacts.h"
#include "OwnDisplay.h"
#include "ProgramUnderTest.h"
#include "RealInput.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Real X input finds the program's window: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("EndToEndStorage");

using e2e::Container;
using e2e::Program;

// Where own_mounts cannot work (no user namespaces), the checks cannot run: a failure under CI,
// a skip elsewhere.
#define REQUIRE_OWN_MOUNTS() \
    if (auto why = e2e::ownMountsUnavailable()) FOLIVO_CANNOT_RUN() << "no mounts of the program's own here: " << *why

bool waitFor(const std::function<bool()>& ready, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::string sampleBook() { return std::string(FOLIVO_SOURCE_RESOURCES_DIR) + "/default.epub"; }

void makeOld(const std::string& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
}

// A library the program made and left (its two sample books), copied into home for each check.
void copyLibraryInto(const std::string& home) {
    static testsupport::TempDir made;
    static bool ready = false;
    if (!ready) {
        Container c(made.path());
        Program program(made.path(), {});
        ASSERT_EQ(e2e::waitForBooks(c.database(), 2, 90).size(), 2u) << program.errors();
        ASSERT_EQ(program.quit(20), 0) << program.errors();
        ready = true;
    }
    fs::copy(made.path(), home, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Every file below folder with its bytes, by path inside it; the database's shared-memory
// index (rewritten by every reader) aside.
std::map<std::string, std::string> filesBelow(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = fs::relative(it->path(), folder).string();
        if (it->is_regular_file() && !name.ends_with("-shm")) files[name] = testsupport::readFile(it->path());
    }
    return files;
}

std::uint64_t sizeBelow(const std::string& folder) {
    std::uint64_t size = 0;
    for (const auto& [name, bytes] : filesBelow(folder)) size += bytes.size();
    return size;
}

// The one log line that holds part, once there is one.
std::string waitForLogLine(Program& program, const std::string& part, double seconds) {
    std::string line;
    waitFor(
        [&] {
            auto lines = program.logLines(part);
            if (!lines.empty()) line = lines.back();
            return !line.empty() || !program.alive();
        },
        seconds);
    return line;
}

// The share of the window's middle that is an alert's dark blue box: the splash and the
// Library's list show none there.
double alertBoxShare(const std::string& png) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    if (!pixbuf) return 0;
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    long box = 0, all = 0;
    for (int y = h * 44 / 100; y < h * 56 / 100; y += 2)
        for (int x = w * 35 / 100; x < w * 65 / 100; x += 2, ++all) {
            const guchar* p = pixels + y * stride + x * channels;
            if (std::abs(p[0] - 0x1e) < 20 && std::abs(p[1] - 0x2d) < 20 && std::abs(p[2] - 0x4f) < 20) ++box;
        }
    g_object_unref(pixbuf);
    return all ? static_cast<double>(box) / all : 0;
}

// The share of the splash's leaf (green, above the middle) still in the window.
double splashLeafShare(const std::string& png) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    if (!pixbuf) return 1;
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    long leaf = 0, all = 0;
    for (int y = h * 28 / 100; y < h * 36 / 100; y += 2)
        for (int x = w * 46 / 100; x < w * 53 / 100; x += 2, ++all) {
            const guchar* p = pixels + y * stride + x * channels;
            if (p[1] > p[0] + 30 && p[1] > p[2] + 20) ++leaf;
        }
    g_object_unref(pixbuf);
    return all ? static_cast<double>(leaf) / all : 1;
}

// A picture of the program's window, saved for a person to look at, once an alert is shown.
void expectAlertShown(Program& program, const std::string& name) {
    auto input = testsupport::RealInput::forProcess(program.pid(), 30);
    ASSERT_TRUE(input) << "the program's window\n" << program.errors();
    const std::string png = testsupport::artifactPath(name);
    double share = 0;
    double leaf = 1;
    // The splash goes, the alert stays.
    EXPECT_TRUE(waitFor(
        [&] {
            return input->snapshotPNG(png) && (share = alertBoxShare(png)) > 0.4 &&
                   (leaf = splashLeafShare(png)) < 0.05;
        },
        30))
        << "an alert in the middle of the window (" << share << " of it the alert's blue) and no splash (" << leaf
        << " of its leaf), see " << png << "\n"
        << program.errors();
}

TEST(EndToEndStorage, AFullDiskAtStartIsSaidInPlainWordsAndNothingIsChanged) {
    ASSERT_TRUE(testsupport::haveDisplay());
    REQUIRE_OWN_MOUNTS();
    // A library that opens is shown as it is, with a warning; one that cannot even be made is
    // a fatal error. Both say the disk is full and name the library's folder.
    const struct {
        const char* name;
        bool library;
        const char* said;
    } cases[] = {{"library", true, "Disk Full!"}, {"new", false, "Fatal Error!"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        testsupport::TempDir home;
        if (k.library) copyLibraryInto(home.path());
        Container c(home.path());
        fs::create_directories(home.path() + "/data");
        const auto before = filesBelow(c.documents());
        // A disk with no room left, not even for a new file.
        const std::string data = home.path() + "/data";
        Program program(home.path(), {}, {}, {}, nullptr,
                        e2e::ownMounts({"--disk", data, std::to_string(sizeBelow(data) + (8 << 20)), "--leave", "0",
                                        "--files-left", "0"}));
        const std::string line = waitForLogLine(program, k.said, 60);
        ASSERT_FALSE(line.empty()) << program.errors();
        EXPECT_NE(line.find("The disk is full"), std::string::npos) << line;
        EXPECT_NE(line.find(c.documents() + "/.Folivo"), std::string::npos) << "names the library's folder: " << line;
        expectAlertShown(program, std::string("e2e-full-disk-at-start-") + k.name + ".png");
        // Nothing of the library changed on the full disk.
        EXPECT_EQ(filesBelow(program.seen(c.documents())), before);
        EXPECT_EQ(program.quit(20), 0) << program.errors();
    }
}

TEST(EndToEndStorage, ALibraryFolderThatCannotBeWrittenIsNotShownEmpty) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::TempDir home;
    copyLibraryInto(home.path());
    Container c(home.path());
    const std::string system = c.documents() + "/.Folivo";
    const auto before = filesBelow(system);
    // The folder made read-only as a user would; where that does not stop writes (root), a
    // read-only mount of the program's own does.
    ASSERT_EQ(::chmod(system.c_str(), 0555), 0);
    struct Restore {
        std::string path;
        ~Restore() { ::chmod(path.c_str(), 0755); }
    } restore{system};
    std::vector<std::string> launcher;
    const std::string probe = system + "/probe";
    if (FILE* f = std::fopen(probe.c_str(), "w")) {
        std::fclose(f);
        fs::remove(probe);
        REQUIRE_OWN_MOUNTS();
        launcher = e2e::ownMounts({"--read-only", system});
        RecordProperty("read-only", "a read-only mount (permissions do not stop this user)");
    } else {
        RecordProperty("read-only", "the folder's permissions (0555)");
    }
    Program program(home.path(), {}, {}, {}, nullptr, launcher);
    const std::string fatal = waitForLogLine(program, "Fatal Error!", 60);
    ASSERT_FALSE(fatal.empty()) << "said nothing, the library would show empty\n" << program.errors();
    EXPECT_NE(fatal.find("cannot be opened"), std::string::npos) << fatal;
    EXPECT_NE(fatal.find(system), std::string::npos) << "names the library's folder: " << fatal;
    expectAlertShown(program, "e2e-read-only-library.png");
    EXPECT_EQ(program.quit(20), 0) << program.errors();
    EXPECT_EQ(filesBelow(system), before) << "nothing in the library changed";
}

TEST(EndToEndStorage, BooksThatFindTheDiskFullWaitInDocumentsAndComeInOnceThereIsRoom) {
    ASSERT_TRUE(testsupport::haveDisplay());
    REQUIRE_OWN_MOUNTS();
    testsupport::TempDir home;
    copyLibraryInto(home.path());
    Container c(home.path());
    const std::vector<std::string> names{"full-1.epub", "full-2.epub", "full-3.epub", "full-4.epub"};
    for (const auto& name : names) {
        fs::copy_file(sampleBook(), c.documents() + "/" + name);
        makeOld(c.documents() + "/" + name);
    }
    // Room for the program to start and a book or so, not for all of them.
    const std::string data = home.path() + "/data";
    Program program(
        home.path(), {}, {}, {}, nullptr,
        e2e::ownMounts({"--disk", data, std::to_string(sizeBelow(data) + (16 << 20)), "--leave", "150000"}));
    const std::string notice = waitForLogLine(program, "Import Failed", 120);
    ASSERT_FALSE(notice.empty()) << program.errors();
    EXPECT_NE(notice.find("because the disk is full"), std::string::npos) << notice;
    expectAlertShown(program, "e2e-full-disk-import.png");

    // Each book is in the library or back in Documents, and none is held against the file.
    const std::string documents = program.seen(c.documents());
    const std::string failedRecord = documents + "/.Folivo/FailedImports.plist";
    // Read from a copy: the database library follows /proc's link to the folder outside the
    // program's mounts.
    testsupport::TempDir copies;
    auto importedNames = [&] {
        std::vector<std::string> found;
        std::error_code ec;
        for (const char* suffix : {"", "-wal"})
            fs::copy_file(program.seen(c.database()) + suffix, copies.file(std::string("DB.dat") + suffix),
                          fs::copy_options::overwrite_existing, ec);
        for (const auto& row : e2e::waitForRows(
                 copies.file("DB.dat"), "select source from book", [](const std::vector<std::string>&) { return true; },
                 5))
            if (row.find("/FolivoImports/") != std::string::npos) found.push_back(row.substr(row.rfind('/') + 1));
        return found;
    };
    std::size_t waiting = 0;
    for (const auto& name : names) waiting += fs::exists(documents + "/" + name) ? 1 : 0;
    EXPECT_GT(waiting, 0u) << "some books found the disk full\n" << program.errors();
    EXPECT_EQ(waiting + importedNames().size(), names.size()) << "no book lost\n" << program.errors();
    const std::string record = fs::exists(failedRecord) ? testsupport::readFile(failedRecord) : std::string();
    for (const auto& name : names) EXPECT_EQ(record.find(name), std::string::npos) << name << " held as failed";

    // Room is made; the next pass (here the one a newly dropped book brings) takes them all.
    fs::remove(program.seen(data + "/ballast"));
    fs::copy_file(sampleBook(), documents + "/after.epub");
    EXPECT_TRUE(waitFor([&] { return importedNames().size() == names.size() + 1; }, 120))
        << importedNames().size() << " of " << names.size() + 1 << " books in the library\n"
        << program.errors();
    EXPECT_EQ(program.quit(20), 0) << program.errors();
}

}  // namespace

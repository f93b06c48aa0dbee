// The main of every test program but the eReader library's: it sets the test profile
// through platform calls (a private container, the exception guard failing the test,
// GTK on the virtual display) before any test runs.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "BuildConfig.h"
// The settings store is the layer above the platform's: the platform's own checks run without it.
#if __has_include("FolivoDefaults.h")
#include "FolivoDefaults.h"
#define FOLIVO_TESTS_SETTINGS 1
#endif
#include "OwnDisplay.h"
#include "TestSupport.h"
// The crash guard is the shell's: only the programs that test the whole shell can see it.
#if __has_include("UncaughtExceptionHandler.h")
#include "UncaughtExceptionHandler.h"
#define FOLIVO_TESTS_SHELL 1
#endif
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/sec/FileKeychain.h"

namespace testsupport {

namespace {
bool gDisplay = false;
}

TempDir::TempDir() {
    GError* error = nullptr;
    gchar* dir = g_dir_make_tmp("folivo-test-XXXXXX", &error);
    if (!dir) {
        ADD_FAILURE() << "cannot make a temporary folder: " << (error ? error->message : "?");
        g_clear_error(&error);
        return;
    }
    path_ = dir;
    g_free(dir);
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ContainerRootForTest::ContainerRootForTest(const std::string& root) : previous_(core::Paths::containerRoot()) {
    core::Paths::setContainerRootForTesting(root);
}

ContainerRootForTest::~ContainerRootForTest() { core::Paths::setContainerRootForTesting(previous_); }

void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string corpusDir() {
    std::string dir = std::string(FOLIVO_SHARED_DIR) + "/corpus";
    return std::filesystem::is_directory(dir) ? dir : std::string();
}

std::string corpusPath(const std::string& inside) {
    const std::string corpus = corpusDir();
    if (corpus.empty()) return {};
    const std::string path = inside.empty() ? corpus : corpus + "/" + inside;
    return std::filesystem::exists(path) ? path : std::string();
}

bool checksMustRun() {
    for (const char* name : {"CI", "FOLIVO_NO_SKIPS"}) {
        const char* value = std::getenv(name);
        if (value && (std::string_view(value) == "true" || std::string_view(value) == "1")) return true;
    }
    return false;
}

std::string missingCorpusMessage(const std::string& inside) {
    return "the book corpus (" + std::string(FOLIVO_SHARED_DIR) + "/corpus" + (inside.empty() ? "" : "/" + inside) +
           ") is missing" + (checksMustRun() ? "; CI needs it" : "; put it beside the checkout to run this test");
}

bool haveDisplay() { return gDisplay; }

std::string missingDisplayMessage() {
    const char* display = std::getenv("DISPLAY");
    return "no display: GTK could not open " + (display && *display ? "DISPLAY " + std::string(display) : "one (DISPLAY is not set)") +
           (checksMustRun() ? "; CI needs one (scripts/test runs the checks under xvfb-run)" : "; run the checks under xvfb-run");
}

}  // namespace testsupport

namespace {

// Gives each test program run a container of its own and removes it at the end.
class ContainerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<testsupport::TempDir>();
        core::Paths::setContainerRootForTesting(dir_->path() + "/container");
        // The test profile: every outside service at an address on this machine where
        // nothing answers, and no announcements. Registered after the bundle's defaults,
        // so they win, and they survive a test that clears the stored settings.
#ifdef FOLIVO_TESTS_SETTINGS
        FolivoDefaults::sharedDefaults();
#endif
        const std::string nowhere = "http://127.0.0.1:9";
        core::UserDefaults::standard().registerDefaults({
            {"primaryCatalogAddress", core::Value(nowhere + "/opds")},
            {"primaryCatalog", core::Value(nowhere + "/opds")},
            {"announcementFeedAddress", core::Value(nowhere + "/announcements")},
            {"serviceDomain", core::Value("127.0.0.1")},
            {"outsideBookStoreHost", core::Value("127.0.0.1:9")},
            {"coverSearchAddress", core::Value(nowhere)},
            {"dictionaryAddress", core::Value(nowhere)},
            {"introVideoAddress", core::Value(nowhere + "/intro.mp4")},
            {"feedbackCommunityWebAddress", core::Value(nowhere)},
            {"feedbackCommunityRESTAddress", core::Value(nowhere)},
            {"facebookRESTAddress", core::Value(nowhere)},
            {"facebookVideoAddress", core::Value(nowhere)},
            {"facebookWebAddress", core::Value(nowhere)},
            {"facebookCookieDomain", core::Value("127.0.0.1")},
            {"twitterShareAddress", core::Value(nowhere)},
            {"twitterStatusAddress", core::Value(nowhere)},
            {"enableNotifications", core::Value(false)},
        });
    }
    void TearDown() override { dir_.reset(); }

private:
    std::unique_ptr<testsupport::TempDir> dir_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    core::markMainThread();
#ifdef FOLIVO_TESTS_SHELL
    // The shell's launch runs inside the test programs: it must keep their hook below.
    setUncaughtExceptionHandlerInstallEnabled(false);
#endif
    core::setUncaughtExceptionHandler([](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const core::Exception& ex) {
            ADD_FAILURE() << "exception reached a callback boundary: " << ex.name() << ": " << ex.reason();
        } catch (const std::exception& ex) {
            ADD_FAILURE() << "exception reached a callback boundary: " << ex.what();
        } catch (...) {
            ADD_FAILURE() << "unknown exception reached a callback boundary";
        }
    });
    // No accessibility bus: tests run many GTK processes at once, and activating the bus
    // for each can stall a run for minutes.
    g_setenv("GTK_A11Y", "none", FALSE);
    // Listing tests must not need a display.
    if (!::testing::GTEST_FLAG(list_tests)) {
        if (testsupport::wantsOwnDisplay(::testing::GTEST_FLAG(filter)) && !testsupport::startOwnDisplay())
            std::fprintf(stderr, "no private display could be started; the shared one is used\n");
        testsupport::gDisplay = gtk_init_check();
    }
    ::testing::AddGlobalTestEnvironment(new ContainerEnvironment);
    // Logins go to a file in the test's container: only the keychain's own tests meet a real
    // Secret Service, which they start themselves.
    sec::Keychain::setUsualChoiceForTesting(
        [] { return std::make_shared<sec::FileKeychain>(sec::FileKeychain::defaultPath()); });
    return RUN_ALL_TESTS();
}

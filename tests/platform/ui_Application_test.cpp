// The application: files and URLs through GApplication's "open", and the life cycle
// driven through its entry points.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Application.h"

namespace {

// Logs each callback by a short name in arrival order, so a test can check order and count with
// one comparison of calls. The URLs themselves go to launchURL and opened.
class RecordingDelegate : public ui::ApplicationDelegate {
public:
    std::vector<std::string> calls;
    std::optional<std::string> launchURL;
    std::vector<std::string> opened;
    // Runs inside the launch callback, after launchURL is stored; when empty it is skipped. Tests
    // use it to schedule work that needs the application running.
    std::function<void(ui::Application&)> onLaunch;

    bool applicationDidFinishLaunchingWithOptions(ui::Application& app, const ui::LaunchOptions& o) override {
        calls.push_back("launch");
        launchURL = o.url;
        if (onLaunch) onLaunch(app);
        return true;
    }
    bool applicationHandleOpenURL(ui::Application&, const std::string& url) override {
        calls.push_back("open");
        opened.push_back(url);
        return true;
    }
    void applicationDidBecomeActive(ui::Application&) override { calls.push_back("active"); }
    void applicationWillResignActive(ui::Application&) override { calls.push_back("resign"); }
    void applicationDidEnterBackground(ui::Application&) override { calls.push_back("background"); }
    void applicationWillEnterForeground(ui::Application&) override { calls.push_back("foreground"); }
    void applicationWillTerminate(ui::Application&) override { calls.push_back("terminate"); }
};

ui::Application::Options testOptions() {
    // Non-unique: a Folivo running on this desktop never sees the test's arguments.
    return {"app.folivo.FolivoTest", false};
}

// The first argument arrives as the launch option and not as an "open" call. The other two
// arguments and the URL sent by the timer make the three "open" entries expected at the end.
TEST(UiApplication, OpenedURLsArriveExactly) {
    FOLIVO_REQUIRE_DISPLAY();
    testsupport::TempDir dir;
    // The escapes, the query and the fragment are there because the comparison is exact: decoding
    // %7E to a tilde, for example, would fail it.
    const std::string launchURL = "https://example.org/a%20b/c?d=1&e=%7E#frag";
    const std::string path = dir.file("my book.epub");
    // The array points into launchURL and path, so both strings must outlive run(). The closing
    // nullptr is not counted in the 4 passed as argc.
    char* argv[] = {const_cast<char*>("folivo"), const_cast<char*>(launchURL.c_str()),
                    const_cast<char*>("folivocatalog://x/y"), const_cast<char*>(path.c_str()), nullptr};

    ui::Application app(testOptions());
    RecordingDelegate delegate;
    app.setDelegate(&delegate);
    delegate.onLaunch = [&](ui::Application& a) {
        // Later, the running instance is sent a URL through the same "open" path.
        core::Timer::scheduled(0.05, false, [&a](core::Timer&) {
            GFile* file = g_file_new_for_uri("folivocatalogs://host/feed?x=1");
            // GApplication takes an array of files; the address of the one pointer serves as an
            // array of length 1.
            g_application_open(G_APPLICATION(a.gtkApplication()), &file, 1, "");
            g_object_unref(file);
            a.terminate();
        });
    };
    // The timer's terminate() is what ends this call; nothing else in the test stops the main
    // loop.
    EXPECT_EQ(0, app.run(4, argv));

    EXPECT_EQ(launchURL, delegate.launchURL.value_or(""));
    // The space in "my book.epub" becomes %20 in the expected URI. GLib hands over the string, so
    // it is freed below.
    gchar* fileURI = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    EXPECT_EQ((std::vector<std::string>{"folivocatalog://x/y", fileURI, "folivocatalogs://host/feed?x=1"}),
              delegate.opened);
    g_free(fileURI);
    EXPECT_EQ((std::vector<std::string>{"launch", "open", "open", "open", "terminate"}), delegate.calls);
}

TEST(UiApplication, LaunchWithoutArgumentsHasNoURL) {
    FOLIVO_REQUIRE_DISPLAY();
    ui::Application app(testOptions());
    RecordingDelegate delegate;
    // A value set beforehand shows that the launch callback really overwrote it with an empty
    // optional.
    delegate.launchURL = "unset";
    delegate.onLaunch = [](ui::Application& a) {
        // Even with no delay the timer fires from the main loop, so terminate() comes after the
        // launch callback has returned.
        core::Timer::scheduled(0.0, false, [&a](core::Timer&) { a.terminate(); });
    };
    app.setDelegate(&delegate);
    char* argv[] = {const_cast<char*>("folivo"), nullptr};
    EXPECT_EQ(0, app.run(1, argv));
    EXPECT_FALSE(delegate.launchURL.has_value());
    EXPECT_EQ((std::vector<std::string>{"launch", "terminate"}), delegate.calls);
}

// Text that already has a scheme passes through untouched, even with a raw space. A path is
// escaped, and a relative one is resolved against the second argument: "../x.pdf" in /home/u gives
// /home/x.pdf.
TEST(UiApplication, ArgumentsBecomeURIs) {
    EXPECT_EQ("folivocatalog://x/y", ui::Application::uriForArgument("folivocatalog://x/y"));
    EXPECT_EQ("https://a.b/c d", ui::Application::uriForArgument("https://a.b/c d"));
    EXPECT_EQ("file:///tmp/a%20b.epub", ui::Application::uriForArgument("/tmp/a b.epub"));
    EXPECT_EQ("file:///home/u/x.pdf", ui::Application::uriForArgument("x.pdf", "/home/u"));
    EXPECT_EQ("file:///home/x.pdf", ui::Application::uriForArgument("../x.pdf", "/home/u"));
}

TEST(UiApplication, DesktopEventsMapToTheLifeCycle) {
    enum Event { FocusIn, FocusOut, Minimize, Restore, Quit };
    // The calls column leaves out the "launch" that each case begins with. Losing the focus must
    // come before going to the background, and after "terminate" neither a focus change nor a
    // second quit adds a call.
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> calls;
    } cases[] = {
        {"focus in and out", {FocusIn, FocusOut, FocusIn}, {"active", "resign", "active"}},
        {"repeated focus is one call", {FocusIn, FocusIn, FocusOut, FocusOut}, {"active", "resign"}},
        {"minimise while active", {FocusIn, Minimize, Restore, FocusIn},
         {"active", "resign", "background", "foreground", "active"}},
        {"focus returns to a minimised window", {Minimize, FocusIn}, {"background", "foreground", "active"}},
        {"quit", {FocusIn, Quit, FocusOut, Quit}, {"active", "terminate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Application app(testOptions());
        RecordingDelegate delegate;
        app.setDelegate(&delegate);
        app.handleWindowActive(true);  // before launch: nothing
        // Brings about the launch without run(), so the events below can be fed in directly, with
        // no main loop.
        app.handleActivate();
        for (Event e : c.events) {
            switch (e) {
                case FocusIn: app.handleWindowActive(true); break;
                case FocusOut: app.handleWindowActive(false); break;
                case Minimize: app.handleWindowMinimized(true); break;
                case Restore: app.handleWindowMinimized(false); break;
                case Quit: app.terminate(); break;
            }
        }
        std::vector<std::string> expected{"launch"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(expected, delegate.calls);
    }
}

}  // namespace

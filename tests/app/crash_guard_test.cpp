/*
 * Checks that an exception thrown out of a callback becomes an "Unhandled exception" alert while
 * the main loop lives on, and that fatal signals, an eleventh report or Quit end the process with
 * the expected signal and stderr text. The in-process tests install the guard in a shared fixture
 * and pump the main loop; the buttons are pressed by timers that fire inside the alert's own
 * nested loop. The death tests use a separate fixture, since each child installs the guard for
 * itself and is judged by how it ends and what it wrote to stderr.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include "BuildConfig.h"
#include "FVAuthenticationManager.h"
#include "FVBasicAuthenticationChallenge.h"
#include "FVBookWorkerThread.h"
#include "FVModalAuthenticationCredentialSource.h"
#include "LoopbackServer.h"
#include "Settling.h"
#include "TestSupport.h"
#include "UncaughtExceptionHandler.h"
#include "WindowSupport.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

// Outside any unnamed namespace and never inlined, so that the back trace names it.
__attribute__((noinline)) void folivoTestThrowsBoom() { throw core::Exception("FVTestException", "boom"); }

namespace {

// The fixed text in front of the reason. A whole message is this, the reason, a newline and then
// the back trace, so the tests cut at that point to look at the trace alone.
const std::string kMessageStart =
    "You can try to continue but the application may be unstable.\n\nDebug details follow:\n";

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The comparison is <= so that the piece after the last newline is kept even when it is empty:
    // "a\n" gives "a" and "", and an empty text gives one empty string.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Answers every "Unhandled exception" alert from a timer of its own (which runs inside the
// alert's loop) and records what it saw.
struct Answerer {
    struct Seen {
        std::string message;
        std::string cancelTitle;
        int cancelIndex = -1;
        std::vector<std::string> buttons;
    };
    // The index is the button to press: 0 is Quit and 1 is Continue. The timer's callback holds a
    // plain this, so the destructor has to stop the timer.
    explicit Answerer(int button = 1) : button(button) {
        timer = core::Timer::scheduled(0.005, true, [this](core::Timer&) { poll(); });
    }
    ~Answerer() { timer->invalidate(); }
    void poll() {
        for (const auto& alert : ui::AlertView::visibleAlerts()) {
            // The timer ticks every 5 ms and can meet the same alert again before it has gone;
            // without the set it would be recorded and clicked twice.
            if (alert->title() != "Unhandled exception" || answered.count(alert.get())) continue;
            // Runs before the alert is recorded, so the hook sees the state of things at the
            // moment the alert was first noticed, with nothing answered yet.
            if (onAlert) onAlert();
            Seen s;
            s.message = alert->message();
            s.cancelIndex = alert->cancelButtonIndex();
            s.cancelTitle = alert->buttonTitleAtIndex(alert->cancelButtonIndex());
            for (int i = 0; i < alert->numberOfButtons(); ++i) s.buttons.push_back(alert->buttonTitleAtIndex(i));
            seen.push_back(s);
            // Marked before the click, because the click runs the alert's own handlers and
            // everything this tick needs must be settled by then.
            answered.insert(alert.get());
            if (hold) continue;
            g_signal_emit_by_name(alert->buttonWidgetAtIndex(button), "clicked");
            return;
        }
    }
    int button;
    bool hold = false;
    std::function<void()> onAlert;
    std::set<ui::AlertView*> answered;
    std::vector<Seen> seen;
    std::shared_ptr<core::Timer> timer;
};

// Lets the test reach the GTK button inside.
struct GtkReachableButton : ui::Button {
    GtkReachableButton() : ui::Button(ui::Rect{{10, 10}, {100, 40}}, ui::ButtonType::RoundedRect) {}
    GtkWidget* gtkButton() const { return contentWidget(); }
};

// Gives each test a key window and a freshly installed guard. If an ASSERT in SetUp fails,
// googletest skips the test body but still runs TearDown.
class CrashGuardTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        // Read before the install replaces it, so that a test can tell whether uninstalling brings
        // the same kind of hook back.
        testHook_ = core::uncaughtExceptionHandler();
        window_ = std::make_shared<ui::Window>();
        window_->makeKeyAndVisible();
        setUncaughtExceptionHandlerInstallEnabled(true);
        InstallUncaughtExceptionHandler();
        // The count belongs to the whole process and the eleventh report ends it, so reports from
        // earlier tests must not add up.
        UncaughtExceptionCount = 0;
    }
    void TearDown() override {
        UninstallUncaughtExceptionHandler();
        setUncaughtExceptionHandlerInstallEnabled(false);
        // Closes what a failed test may have left open. This comes before the window is dropped
        // and the loop is drained, so that nothing pending runs into the next test.
        for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        window_.reset();
        testsupport::waitUntilIdle();
    }

    std::shared_ptr<ui::Window> window_;
    core::UncaughtExceptionHandler testHook_;
};

TEST_F(CrashGuardTest, InstallPutsTheGuardAtTheHookAndUninstallPutsTheTestsBack) {
    EXPECT_TRUE(UncaughtExceptionHandlerInstalled());
    UninstallUncaughtExceptionHandler();
    EXPECT_FALSE(UncaughtExceptionHandlerInstalled());
    // The test main's hook is back: a later boundary fails a test again, not an alert.
    auto hook = core::uncaughtExceptionHandler();
    ASSERT_TRUE(hook);
    // Two std::function objects cannot be compared with each other, so the check compares the type
    // of the callable each one holds.
    EXPECT_EQ(hook.target_type(), testHook_.target_type());
    // Puts the guard back so that the uninstall in TearDown has an install to undo.
    InstallUncaughtExceptionHandler();
}

// Each row arms one kind of callback that throws. The loop below then expects the same of all of
// them: one alert, a count of one, the right message, and a main loop that still fires timers.
TEST_F(CrashGuardTest, EveryCallbackBoundaryBringsUpOneAlert) {
    struct Context {
        std::thread worker;
        // Set by the worker once its guarded or waited-for call has returned, and read on the main
        // thread, hence atomic.
        std::atomic<bool> workerWentOn{false};
        std::atomic<bool> workerDone{false};
        // Starts true and is cleared if the worker had already gone on when the alert was noticed.
        // For a worker that waits on the main thread it must stay true.
        bool alertBeforeWorkerWentOn = true;
        // Holds what the callbacks need after arm has returned. The table and the connection are
        // given plain pointers to their data source and delegate, so those must be kept here as
        // well.
        std::vector<std::shared_ptr<void>> keep;
        std::unique_ptr<testsupport::Server> server;
    };
    struct DataSource : ui::TableViewDataSource {
        bool armed = false;
        std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 3; }
        std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& t,
                                                                          const ui::IndexPath&) override {
            if (armed) {
                // Disarmed before the throw, so that a later request for a cell succeeds and the
                // row yields a single alert.
                armed = false;
                folivoTestThrowsBoom();
            }
            auto cell = t.dequeueReusableCellWithIdentifier("c");
            return cell ? cell : std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "c");
        }
    };
    struct Completion : net::URLConnectionDelegate {
        void connectionDidFinishLoading(net::URLConnection&) override { folivoTestThrowsBoom(); }
    };
    // One case of the table: its label for failure output, how to set it off, the reason expected
    // in the message, and whether the trace must start with folivoTestThrowsBoom.
    struct Row {
        const char* kind;
        std::function<void(Context&, CrashGuardTest&)> arm;
        std::string reason = "boom";
        bool namesThrower = true;
        // A worker whose own callback threw goes on without waiting for the alert.
        bool workerGoesOnAtOnce = false;
    };
    const std::vector<Row> rows = {
        {"one-shot timer", [](Context&, CrashGuardTest&) {
             core::Timer::scheduled(0.0, false, [](core::Timer&) { folivoTestThrowsBoom(); });
         }},
        {"repeating timer", [](Context& c, CrashGuardTest&) {
             auto fired = std::make_shared<int>(0);
             auto t = core::Timer::scheduled(0.005, true, [fired](core::Timer& t) {
                 // The first tick throws and never reaches invalidate. The next one counts 2,
                 // skips the throw and stops the timer, so the row gives one exception only.
                 if (++*fired == 1) folivoTestThrowsBoom();
                 t.invalidate();
             });
             c.keep.push_back(t);
         }},
        {"next-turn call", [](Context&, CrashGuardTest&) { core::runOnMainThread([] { folivoTestThrowsBoom(); }); }},
        {"main-thread call a worker waits for", [](Context& c, CrashGuardTest&) {
             c.worker = std::thread([&c] {
                 // The true makes the worker wait for the call to finish on the main thread, so
                 // workerWentOn stays false until then.
                 core::runOnMainThread([] { folivoTestThrowsBoom(); }, true);
                 c.workerWentOn = true;
             });
         }},
        {"notification observer reached from a timer", [](Context& c, CrashGuardTest&) {
             auto token = std::make_shared<core::ObserverToken>(core::NotificationCenter::defaultCenter().addObserver(
                 "FVTestNotification", {}, [](const core::Notification&) { folivoTestThrowsBoom(); }));
             c.keep.push_back(token);
             core::Timer::scheduled(0.0, false, [](core::Timer&) {
                 core::NotificationCenter::defaultCenter().post("FVTestNotification");
             });
         }},
        {"button action activated through GTK", [](Context& c, CrashGuardTest& t) {
             auto button = std::make_shared<GtkReachableButton>();
             button->addAction([] { folivoTestThrowsBoom(); });
             t.window_->addSubview(button);
             c.keep.push_back(button);
             // Activating the real GTK widget sends the throw through GTK's signal emission, which
             // calling the action directly would bypass.
             core::Timer::scheduled(0.0, false, [button](core::Timer&) { gtk_widget_activate(button->gtkButton()); });
         }},
        {"table data source during a reload", [](Context& c, CrashGuardTest& t) {
             auto source = std::make_shared<DataSource>();
             auto table = std::make_shared<ui::TableView>(ui::Rect{{0, 0}, {300, 400}});
             table->setDataSource(source.get());
             t.window_->addSubview(table);
             c.keep.push_back(table);
             c.keep.push_back(source);
             core::Timer::scheduled(0.0, false, [source, table](core::Timer&) {
                 // Armed only here, inside the timer, so that cells built while the table was
                 // being added to the window do not throw and the exception comes from the reload.
                 source->armed = true;
                 table->reloadData();
             });
         }},
        {"web view load-finished handler", [](Context& c, CrashGuardTest& t) {
             auto web = std::make_shared<ui::WebView>(ui::Rect{{0, 0}, {200, 150}});
             web->didFinishLoad = [] { folivoTestThrowsBoom(); };
             t.window_->addSubview(web);
             c.keep.push_back(web);
             web->loadHTMLString("<p>page</p>", "");
         }},
        {"web view navigation policy", [](Context& c, CrashGuardTest& t) {
             auto web = std::make_shared<ui::WebView>(ui::Rect{{0, 0}, {200, 150}});
             web->shouldStartLoad = [](const ui::WebNavigationAction&) -> bool {
                 folivoTestThrowsBoom();
                 return true;
             };
             t.window_->addSubview(web);
             c.keep.push_back(web);
             web->loadHTMLString("<p>page</p>", "");
         }},
        {"completion of a request to a loopback server", [](Context& c, CrashGuardTest&) {
             c.server = std::make_unique<testsupport::Server>();
             c.server->set("/a", testsupport::Reply{200, "text/plain", "hello"});
             auto completion = std::make_shared<Completion>();
             auto connection = net::URLConnection::connectionWithRequest(net::URLRequest(c.server->url("/a")),
                                                                         completion.get());
             c.keep.push_back(completion);
             c.keep.push_back(connection);
         }},
        {"body of a worker thread", [](Context& c, CrashGuardTest&) {
             c.worker = std::thread([&c] {
                 // The guard sits inside the thread's body, so the exception stops here and the
                 // next statement still runs. An exception leaving the thread function itself
                 // would end the process.
                 core::guardCallback([] { folivoTestThrowsBoom(); });
                 c.workerWentOn = true;
             });
         }, "boom", true, true},
        {"std::runtime_error", [](Context&, CrashGuardTest&) {
             // The throw stands in the lambda itself, so folivoTestThrowsBoom is not on the stack
             // and the row turns namesThrower off.
             core::Timer::scheduled(0.0, false, [](core::Timer&) { throw std::runtime_error("x"); });
         }, "x", false},
        {"a thrown int", [](Context&, CrashGuardTest&) {
             core::Timer::scheduled(0.0, false, [](core::Timer&) { throw 42; });
         }, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        // There are 13 rows and the eleventh report ends the process, so a count carried from row
        // to row would kill the test program before the table was done.
        UncaughtExceptionCount = 0;
        // Declared before the answerer, whose hook refers to it, so that it is destroyed after the
        // answerer.
        Context context;
        Answerer answerer;
        answerer.onAlert = [&] {
            if (context.workerWentOn) context.alertBeforeWorkerWentOn = false;
        };
        row.arm(context, *this);
        if (row.workerGoesOnAtOnce) {
            // The main loop does not run here, as when the main thread joins the worker.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!context.workerWentOn && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(context.workerWentOn.load()) << "the worker waited for the main thread";
        }
        EXPECT_TRUE(core::runMainLoopUntil([&] { return answerer.seen.size() >= 1; }, 20)) << "no alert";
        if (context.worker.joinable()) {
            // The loop has to run before the join: a worker waiting for a call on the main thread
            // would never get it if the main thread were already blocked in join.
            EXPECT_TRUE(core::runMainLoopUntil([&] { return context.workerWentOn.load(); }, 20));
            context.worker.join();
            // Left out for the worker that goes on at once: it had passed its throw before the
            // main loop ran, so the answerer's hook has already cleared the flag.
            if (!row.workerGoesOnAtOnce)
                EXPECT_TRUE(context.alertBeforeWorkerWentOn) << "the worker waited for the answer";
        }
        bool later = false;
        // Besides showing that timers still fire, the 20 ms leave the answerer about four of its 5
        // ms ticks to notice a second alert, which the count below would catch.
        core::Timer::scheduled(0.02, false, [&](core::Timer&) { later = true; });
        EXPECT_TRUE(core::runMainLoopUntil([&] { return later; }, 10)) << "a later timer fires after Continue";
        ASSERT_TRUE(testsupport::waitUntilIdle());
        ASSERT_EQ(answerer.seen.size(), 1u) << "exactly one alert";
        EXPECT_EQ(UncaughtExceptionCount.load(), 1);
        const auto& seen = answerer.seen[0];
        EXPECT_EQ(seen.cancelIndex, 0);
        EXPECT_EQ(seen.buttons, (std::vector<std::string>{"Quit", "Continue"}));
        // For the reason "boom" the expected start ends in "follow:\nboom\n"; what is left after
        // it is the back trace.
        const std::string start = kMessageStart + row.reason + "\n";
        ASSERT_TRUE(core::hasPrefix(seen.message, start)) << seen.message;
        auto lines = splitLines(seen.message.substr(start.size()));
        EXPECT_GE(lines.size(), 1u);
        EXPECT_LE(lines.size(), 5u);
        // The trace must begin at the function that threw, not at frames of the guard itself.
        if (row.namesThrower && !lines.empty())
            EXPECT_NE(lines[0].find("folivoTestThrowsBoom"), std::string::npos) << seen.message;
        // Views, tokens and connections of this row are released before the next one is armed.
        for (auto& k : context.keep) k.reset();
        context.keep.clear();
    }
}

class ThrowingDrawView : public ui::View {
public:
    using ui::View::View;
    int draws = 0;
    void drawRect(cairo_t*, const ui::Rect&) override {
        // Only the first drawing throws. A second one that gets through shows that the window can
        // still paint after the exception.
        if (++draws == 1) folivoTestThrowsBoom();
    }
};

TEST_F(CrashGuardTest, AViewWhoseDrawingThrowsGetsTheAlertAfterTheFrame) {
    // While this is set, a GLib or GTK critical message aborts the test program, so a frame left
    // in a bad state by the throw cannot pass unnoticed. The old mask is put back at the end.
    GLogLevelFlags old = g_log_set_always_fatal(
        static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
    Answerer answerer;
    auto view = std::make_shared<ThrowingDrawView>(ui::Rect{{20, 20}, {200, 200}});
    window_->addSubview(view);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return answerer.seen.size() == 1; }, 20));
    // Asks for a new frame, since nothing else in the test changes the view once the alert has
    // been answered.
    view->setNeedsDisplay();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return view->draws >= 2; }, 20)) << "the window goes on drawing";
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(answerer.seen.size(), 1u);
    g_log_set_always_fatal(old);
}

// An alert's loop runs inside the callback that threw, so everything below happens in
// timers that fire inside those loops.
TEST_F(CrashGuardTest, ASecondExceptionStacksASecondAlert) {
    // Shared pointers, so that titles and messages can still be read after the alerts have been
    // dismissed.
    std::vector<std::shared_ptr<ui::AlertView>> alerts;
    bool pictured = false;
    bool back = false;
    std::vector<std::shared_ptr<core::Timer>> timers;
    // Runs a function once after t seconds. Fixed times stand in for an Answerer here, because an
    // Answerer would close the first alert before the second exception is thrown.
    auto at = [&](double t, std::function<void()> fn) {
        timers.push_back(core::Timer::scheduled(t, false, [fn](core::Timer&) { fn(); }));
    };
    // The order is: first throw at 0, second at 0.05 from inside the first alert's loop, picture
    // and click on the inner alert at 0.5, outer alert at 0.6, done at 0.7.
    at(0.0, [] { folivoTestThrowsBoom(); });
    at(0.05, [] { throw core::Exception("FVTestException", "second"); });
    at(0.5, [&] {
        alerts = ui::AlertView::visibleAlerts();
        std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/unhandled-exception-alert.png";
        core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
        pictured = window_->snapshotPNG(path);
        // The newest first: its loop is the inner one.
        if (alerts.size() == 2) g_signal_emit_by_name(alerts[1]->buttonWidgetAtIndex(1), "clicked");
    });
    at(0.6, [&] {
        // The outer alert's loop can return only after the inner one has, so its click comes 0.1 s
        // later.
        if (alerts.size() == 2) g_signal_emit_by_name(alerts[0]->buttonWidgetAtIndex(1), "clicked");
    });
    at(0.7, [&] { back = true; });
    // Both conditions are needed: before the first throw there is no alert either, so an empty
    // list alone would end the wait at once.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return back && ui::AlertView::visibleAlerts().empty(); }, 20));
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0]->title(), "Unhandled exception");
    EXPECT_EQ(alerts[1]->title(), "Unhandled exception");
    EXPECT_TRUE(core::hasPrefix(alerts[1]->message(), kMessageStart + "second\n"));
    EXPECT_TRUE(pictured);
    EXPECT_EQ(UncaughtExceptionCount.load(), 2);
}

TEST_F(CrashGuardTest, TheAlertStaysAboveAModalScreenAndTheLoginPrompt) {
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({std::make_shared<ui::ViewController>()});
    window_->setRootViewController(tabs);
    ASSERT_TRUE(testsupport::waitUntilShown(*window_));
    auto source = std::make_shared<FVModalAuthenticationCredentialSource>();
    FVAuthenticationManager manager;
    auto challenge = std::make_shared<FVBasicAuthenticationChallenge>();
    challenge->setTitle("Login");
    std::vector<std::shared_ptr<ui::AlertView>> alerts;
    std::vector<std::shared_ptr<ui::View>> views;
    // Records whether the login form was attached to the window while the alert was still up; it
    // has to stay false.
    bool promptUp = false;
    bool back = false;
    std::vector<std::shared_ptr<core::Timer>> timers;
    auto at = [&](double t, std::function<void()> fn) {
        timers.push_back(core::Timer::scheduled(t, false, [fn](core::Timer&) { fn(); }));
    };
    at(0.0, [] { folivoTestThrowsBoom(); });
    // Shown while the alert is up, from inside its loop.
    at(0.05, [&] {
        tabs->presentModalViewController(std::make_shared<ui::ViewController>(), false);
        source->authenticationManagerRequestsCredentialForChallenge(manager, challenge, nullptr, false);
    });
    at(0.6, [&] {
        alerts = ui::AlertView::visibleAlerts();
        // The order of the subviews is the stacking order, so the last one is on top. It is copied
        // now, before the click takes the alert away.
        views = window_->subviews();
        // The login form waits while the alert is up: never under it.
        promptUp = source->window() && source->window()->superview().get() == window_.get();
        std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/unhandled-exception-over-login.png";
        core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
        EXPECT_TRUE(window_->snapshotPNG(path));
        if (!alerts.empty()) g_signal_emit_by_name(alerts[0]->buttonWidgetAtIndex(1), "clicked");
    });
    at(0.7, [&] { back = true; });
    EXPECT_TRUE(core::runMainLoopUntil([&] { return back; }, 20));
    ASSERT_EQ(alerts.size(), 1u);
    ASSERT_FALSE(views.empty());
    EXPECT_EQ(views.back().get(), alerts[0].get()) << "the alert is the topmost view of the window";
    EXPECT_FALSE(promptUp) << "the login prompt waits for the alert";
    // The request made during the alert must be put off, not dropped: the source still counts as
    // asking although its form has not been shown.
    EXPECT_TRUE(source->isAsking());
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return source->window() && source->window()->superview().get() == window_.get(); }, 10))
        << "the login prompt comes once the alert is answered";
    source->authenticationManagerCancelsChallenge(manager, challenge);
    tabs->dismissModalViewControllerAnimated(false);
    // The prompt fades out before its source goes.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !source->window() || !source->window()->superview(); }, 10));
    EXPECT_TRUE(testsupport::waitUntilIdle());
}

// --- fatal ends -----------------------------------------------------------------------------------

__attribute__((noinline)) int recurseForever(int depth) {
    // Each call takes at least these 512 bytes, so an 8 MiB stack is gone after at most 16384
    // calls. Being volatile and read again after the recursive call, the array also keeps the
    // recursion from being turned into a loop.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return recurseForever(depth + 1) + frame[0];
}

// The death tests' children install the guard as the program does.
void installInChild() {
    setUncaughtExceptionHandlerInstallEnabled(true);
    InstallUncaughtExceptionHandler();
}

// googletest runs suites whose names end in DeathTest before the others, so these run ahead of the
// window tests above.
class CrashGuardDeathTest : public ::testing::Test {
protected:
    // The threadsafe style starts the test program afresh for each child instead of only forking,
    // so a child does not inherit a process in which other threads were running.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The guard must write its line and still let the process die by the same signal; a handler that
// merely called exit would fail KilledBySignal. The numbers in the texts, such as 7 for SIGBUS,
// are the Linux ones.
TEST_F(CrashGuardDeathTest, FatalSignalsWriteTheirLineAndEndWithThatSignal) {
    using ::testing::HasSubstr;
    using ::testing::MatchesRegex;
    // The volatile pointer keeps the compiler from seeing the null store and dropping it.
    // MatchesRegex must match the whole of stderr, hence the open ends; after the signal line it
    // wants at least one bracketed address such as [0x7f3a], as a trace has.
    EXPECT_EXIT(
        {
            installInChild();
            volatile int* volatile p = nullptr;
            *p = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), MatchesRegex("(.|\n)*Signal 11 was raised\\.\n(.|\n)*\\[0x[0-9a-f]+\\](.|\n)*"));
    // A handler cannot run on the stack that has just overflowed, so this passes only if the
    // guard's handler has an alternate stack on the main thread.
    EXPECT_EXIT(
        {
            installInChild();
            std::exit(recurseForever(0));
        },
        ::testing::KilledBySignal(SIGSEGV), HasSubstr("Signal 11 was raised."));
    // A worker thread overflows its stack: its own alternate stack lets the guard speak.
    EXPECT_EXIT(
        {
            installInChild();
            FVBookWorkerThread worker;
            worker.begin();
            worker.start(false, [] { std::exit(recurseForever(0)); }, [] {});
            std::this_thread::sleep_for(std::chrono::seconds(30));
            std::exit(3);
        },
        ::testing::KilledBySignal(SIGSEGV), HasSubstr("Signal 11 was raised."));
    EXPECT_EXIT(
        {
            installInChild();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), HasSubstr("Signal 6 was raised."));
    // The volatile zero leaves the division to run time. On x86 an integer division by zero
    // arrives as SIGFPE, in spite of the signal's name.
    EXPECT_EXIT(
        {
            installInChild();
            volatile int zero = 0;
            std::exit(10 / zero);
        },
        ::testing::KilledBySignal(SIGFPE), HasSubstr("Signal 8 was raised."));
    EXPECT_EXIT(
        {
            installInChild();
            ::raise(SIGBUS);
        },
        ::testing::KilledBySignal(SIGBUS), HasSubstr("Signal 7 was raised."));
    EXPECT_EXIT(
        {
            installInChild();
            ::raise(SIGILL);
        },
        ::testing::KilledBySignal(SIGILL), HasSubstr("Signal 4 was raised."));
}

// Both children start from the default action for SIGPIPE (the test program may have
// inherited or set another), so only the guard can keep the first one alive.
[[noreturn]] void writeIntoABrokenPipeAndGoOn() {
    // With the read end closed, the write raises SIGPIPE, whose default action kills the process;
    // if the signal does not end it, write returns -1 with EPIPE. The exit codes tell the cases
    // apart: 0 for EPIPE, 1 for any other result, 2 if no pipe could be made.
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    ::close(fds[0]);
    // Cleared so that a value left by an earlier call cannot pass for the result of the write.
    errno = 0;
    const bool failed = ::write(fds[1], "x", 1) == -1 && errno == EPIPE;
    ::close(fds[1]);
    // Written to stderr because that is the only output EXPECT_EXIT matches against.
    std::fputs(failed ? "the write failed with EPIPE\n" : "the write did not fail\n", stderr);
    std::exit(failed ? 0 : 1);
}

TEST_F(CrashGuardDeathTest, AWriteIntoABrokenPipeFailsWithoutEndingTheProcess) {
    using ::testing::HasSubstr;
    // The default action is set before the install; the other way round it would undo what the
    // guard did about SIGPIPE.
    EXPECT_EXIT(
        {
            ::signal(SIGPIPE, SIG_DFL);
            installInChild();
            writeIntoABrokenPipeAndGoOn();
        },
        ::testing::ExitedWithCode(0), HasSubstr("the write failed with EPIPE"));
    // Without the guard the same write ends the child.
    EXPECT_EXIT(
        {
            ::signal(SIGPIPE, SIG_DFL);
            writeIntoABrokenPipeAndGoOn();
        },
        ::testing::KilledBySignal(SIGPIPE), "");
}

// A child with a window, the guard installed, and an answerer.
void exceptionChild(int continues, int button, const std::string& lastReason) {
    installInChild();
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    Answerer answerer(button);
    // These timers may fire inside the loops of alerts already showing, so the reports can nest;
    // the answerer handles them in either case.
    for (int i = 0; i < continues; ++i)
        core::Timer::scheduled(0.0, false, [](core::Timer&) { folivoTestThrowsBoom(); });
    // Waits until that many alerts have been seen. With continues at 0 the condition holds at once
    // and the exception below is the first report.
    core::runMainLoopUntil([&] { return static_cast<int>(answerer.seen.size()) >= continues; }, 60);
    core::Timer::scheduled(0.0, false, [lastReason](core::Timer&) {
        throw core::Exception("FVTestException", lastReason);
    });
    core::runMainLoopFor(60);
    // Reached only if the last exception did not end the process within 60 s; the normal exit then
    // fails the KilledBySignal check.
    std::exit(0);
}

TEST_F(CrashGuardDeathTest, TheEleventhReportEndsTheProcessWithoutAnAlert) {
    using ::testing::AllOf;
    using ::testing::HasSubstr;
    using ::testing::Not;
    // Ten reports are answered with Continue, bringing the count to 10, and the next one must
    // abort. Its name and reason reach stderr but no signal line does, unlike the plain abort
    // tested above, so this end must not pass through the signal report.
    EXPECT_EXIT(exceptionChild(10, 1, "eleventh"), ::testing::KilledBySignal(SIGABRT),
                AllOf(HasSubstr("FVTestException: eleventh"), Not(HasSubstr("Signal 6 was raised."))));
}

TEST_F(CrashGuardDeathTest, QuitEndsTheProcessWithTheNameAndReason) {
    using ::testing::AllOf;
    using ::testing::HasSubstr;
    using ::testing::Not;
    // Quit (the cancel button) on the first alert.
    EXPECT_EXIT(exceptionChild(0, 0, "boom"), ::testing::KilledBySignal(SIGABRT),
                AllOf(HasSubstr("FVTestException: boom"), Not(HasSubstr("Signal 6 was raised."))));
}

TEST_F(CrashGuardDeathTest, AnExceptionThatEscapesAThreadEndsTheProcess) {
    using ::testing::HasSubstr;
    // No guardCallback wraps this thread's body, so the exception leaves it and the C++ runtime
    // calls std::terminate. The name and reason must still reach stderr before the abort; the join
    // and exit(0) matter only if the process survives.
    EXPECT_EXIT(
        {
            installInChild();
            std::thread t([] { throw core::Exception("FVTestException", "escaped"); });
            t.join();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), HasSubstr("FVTestException: escaped"));
}

}  // namespace

/*
 * Exercises the main loop with the timers and cross-thread calls that run on it, then the
 * notification centre and the tags that can stand as a sender. The loop tests schedule work and
 * turn the loop with runMainLoopUntil until a captured flag or count changes, since timers do not
 * fire while the test body itself is busy. The notification tests need no loop: post calls its
 * observers before it returns, so the recorded order can be compared at once.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <thread>
#include <unordered_map>

#include "Settling.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Tag.h"

using core::NotificationCenter;
using core::Timer;

TEST(CoreTimer, OneShotRepeatingAndInvalidatedTimers) {
    std::vector<std::string> fired;
    // The dictionary passed as the last argument comes back through userInfo(), which makes the
    // recorded entry "once:v".
    auto once = Timer::scheduled(
        0.01, false, [&](Timer& t) { fired.push_back("once:" + t.userInfo()["k"].string()); },
        core::Value(core::Dictionary{{"k", core::Value("v")}}));
    int ticks = 0;
    // The returned pointer is dropped at once, so this timer lives only by its own schedule, and
    // invalidating it inside the third call must end it.
    Timer::scheduled(0.005, true, [&](Timer& t) {
        if (++ticks == 3) t.invalidate();
    });
    auto cancelled = Timer::scheduled(0.01, false, [&](Timer&) { fired.push_back("cancelled"); });
    cancelled->invalidate();
    EXPECT_FALSE(cancelled->isValid());
    once.reset();  // a scheduled timer keeps itself alive until it fires
    ASSERT_TRUE(core::runMainLoopUntil([&] { return ticks == 3 && !fired.empty(); }, 10));
    // Past the cancelled timer's time and another tick's.
    ASSERT_TRUE(testsupport::waitPastTimers(0.05));
    EXPECT_EQ(fired, std::vector<std::string>{"once:v"});
    EXPECT_EQ(ticks, 3);
}

TEST(CoreTimer, ZeroDelayTimersRunOnTheNextTurnInOrder) {
    std::vector<int> order;
    Timer::scheduled(0.0, false, [&](Timer&) { order.push_back(1); });
    Timer::scheduled(0.0, false, [&](Timer&) { order.push_back(2); });
    // Even a zero delay must not run the callback inside scheduled(): nothing may be recorded
    // before the loop turns.
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return order.size() == 2; }, 10));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(CoreWait, ASlowWaitStillLetsFramesAndIdleWorkRun) {
    // On a busy machine every turn of a wait takes longer than its wake-up tick; the work of
    // lower priority (the window's frames at the redraw priority, idle work) must still run.
    for (const int priority : {G_PRIORITY_HIGH_IDLE + 20, G_PRIORITY_DEFAULT_IDLE}) {
        // GLib runs smaller numbers first: these priorities are 120 and 200 while ordinary
        // timeouts have 0, so a wake-up that is ready again on each turn would starve both.
        bool ran = false;
        g_idle_add_full(
            priority, [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                // Removing the source makes it run once; kept, it would go on writing to a flag
                // that ends with this loop pass.
                return G_SOURCE_REMOVE;
            },
            &ran, nullptr);
        EXPECT_TRUE(core::runMainLoopUntil(
            [&] {
                // Sleeping 3 ms inside the condition plays the busy machine, as the condition is
                // checked again on each turn.
                g_usleep(3000);
                return ran;
            },
            10))
            << "priority " << priority;
        // Never left behind pointing at this frame's flag.
        core::runMainLoopUntil([&] { return ran; }, 1);
    }
}

TEST(CoreMainThread, WorkersReachTheMainThreadWithAndWithoutWaiting) {
    std::atomic<int> ranOnMain{0};
    std::atomic<bool> waitedCallDone{false};
    // Declared after the atomics, so the joining destructor of the jthread finishes before the
    // variables it writes to are gone.
    std::jthread worker([&] {
        EXPECT_FALSE(core::isMainThread());
        // A call on the right thread adds 1 and on a wrong one 100, so a total of 2 proves both
        // the number of calls and their thread.
        core::runOnMainThread([&] { ranOnMain += core::isMainThread() ? 1 : 100; });
        core::runOnMainThread([&] { ranOnMain += core::isMainThread() ? 1 : 100; }, true);
        waitedCallDone = true;
    });
    ASSERT_TRUE(core::runMainLoopUntil([&] { return waitedCallDone.load(); }, 10));
    EXPECT_EQ(ranOnMain, 2);
    // On the main thread a waiting call runs inline.
    bool inline_ = false;
    // Queueing here and then waiting would never end, because the thread that waits is the one
    // that has to turn the loop.
    core::runOnMainThread([&] { inline_ = true; }, true);
    EXPECT_TRUE(inline_);
}

TEST(CoreMainThread, ExceptionsStopAtTheCallbackBoundary) {
    std::string caught;
    core::setUncaughtExceptionHandler([&](std::exception_ptr e) {
        // The handler gets only an exception_ptr, and rethrowing it is the way to reach the typed
        // exception with its name and reason.
        try {
            std::rethrow_exception(e);
        } catch (const core::Exception& ex) {
            caught = ex.name() + "|" + ex.reason();
        }
    });
    Timer::scheduled(0, false, [](Timer&) { throw core::Exception("FVTestException", "boom"); });
    // The result is not checked here: on a timeout caught stays empty and the comparison below
    // fails.
    core::runMainLoopUntil([&] { return !caught.empty(); }, 10);
    // The handler writes to a local of this test, so it has to be taken out before the test
    // returns.
    core::setUncaughtExceptionHandler(nullptr);
    EXPECT_EQ(caught, "FVTestException|boom");
}

TEST(CoreNotifications, FiltersByNameAndObjectWithValueMatchingForStrings) {
    auto center = NotificationCenter::make();
    // Only the address of this variable matters; posting with &seen below is a different sender
    // and reaches just the observer without filters.
    int owner = 0;
    std::vector<std::string> seen;
    auto all = center->addObserver("", {}, [&](const core::Notification& n) { seen.push_back("all:" + n.name); });
    auto byName = center->addObserver("A", {}, [&](const core::Notification&) { seen.push_back("A"); });
    auto byKey =
        center->addObserver("A", "fontScale", [&](const core::Notification&) { seen.push_back("A/fontScale"); });
    auto byOwner = center->addObserver("B", &owner, [&](const core::Notification&) { seen.push_back("B/owner"); });
    center->post("A", std::string("font") + "Scale");  // an equal string, not the same object
    center->post("A", "lineSpacing");
    center->post("B", &seen);
    center->post("B", &owner);
    EXPECT_EQ(seen, (std::vector<std::string>{"all:A", "A", "A/fontScale", "all:A", "A", "all:B", "all:B", "B/owner"}));
    byName.reset();
    { auto moved = std::move(byKey); }
    // Resetting a token and destroying one that was moved to both unregister, leaving "all" and
    // "byOwner" of the four.
    EXPECT_EQ(center->observerCount(), 2u);
}

TEST(CoreNotifications, ReentrantPostingAndRemovalDuringDelivery) {
    auto center = NotificationCenter::make();
    std::vector<std::string> seen;
    // Both tokens are declared ahead of the first observer because its callback captures them by
    // reference and changes them during delivery.
    core::ObserverToken second;
    core::ObserverToken late;
    auto first = center->addObserver("X", {}, [&](const core::Notification&) {
        seen.push_back("first");
        second.reset();  // removed before its turn: not called
        late = center->addObserver("X", {}, [&](const core::Notification&) { seen.push_back("late"); });
        center->post("Y");  // posting from inside an observer
    });
    second = center->addObserver("X", {}, [&](const core::Notification&) { seen.push_back("second"); });
    auto y = center->addObserver("Y", {}, [&](const core::Notification&) { seen.push_back("Y"); });
    center->post("X");
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "Y"}))
        << "an observer added during delivery waits for the next post";
    first.reset();
    seen.clear();
    center->post("X");
    // With the first observer gone nothing posts "Y" any more, and "second" was already removed,
    // so only the late one answers.
    EXPECT_EQ(seen, std::vector<std::string>{"late"});
}

TEST(CoreNotifications, TagsKeyMapsAndMatchObserversByValue) {
    const core::Tag path = ui::IndexPath::forRow(3, 1);
    const core::Tag text = "http://127.0.0.1/a.png";
    const core::Tag number = 7;
    std::unordered_map<core::Tag, int> byTag{{path, 1}, {text, 2}, {number, 3}};
    EXPECT_EQ(byTag.at(core::Tag(ui::IndexPath::forRow(3, 1))), 1);
    EXPECT_EQ(byTag.at(core::Tag(std::string("http://127.0.0.1/a.png"))), 2);
    EXPECT_EQ(byTag.at(core::Tag(7L)), 3);
    // Row and section swapped make a different key: (1, 3) must not find the entry stored under
    // (3, 1).
    EXPECT_FALSE(byTag.contains(core::Tag(ui::IndexPath::forRow(1, 3))));
    EXPECT_FALSE(byTag.contains(core::Tag("7"))) << "a string never equals a number";
    EXPECT_TRUE(core::Tag().isNull());
    EXPECT_LT(core::Tag(ui::IndexPath::forRow(0, 2)), core::Tag(ui::IndexPath::forRow(5, 2)));

    auto center = NotificationCenter::make();
    std::vector<std::string> seen;
    auto row = center->addObserver("T", core::Tag(ui::IndexPath::forRow(3, 1)), [&](const core::Notification& n) {
        // tag() can be dereferenced unchecked because the filter lets only the matching index-path
        // tag through.
        seen.push_back("row " + std::to_string(n.object.tag()->indexPath()->row));
    });
    auto any = center->addObserver(
        "T", {}, [&](const core::Notification& n) { seen.push_back(n.object.tag() ? "tag" : "other"); });
    center->post("T", path);
    center->post("T", number);
    center->post("T", "http://127.0.0.1/a.png");  // a plain string, not a tag
    // The first post reaches both observers, the number only the unfiltered one, and for the plain
    // string tag() is null, which gives "other".
    EXPECT_EQ(seen, (std::vector<std::string>{"row 3", "tag", "tag", "other"}));
}

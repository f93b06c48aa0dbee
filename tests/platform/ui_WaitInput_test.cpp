// Input that arrives while a script call waits for its answer: clicks and keys sent as real X
// events during the wait reach nobody inside it, and arrive after it, in the order sent.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "RealInput.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/WaitScope.h"
#include "platform/ui/Button.h"
#include "platform/ui/WebView.h"
#include "OwnDisplay.h"
#include "platform/ui/Window.h"

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("UiWaitInput");

TEST(UiWaitInput, ClicksAndKeysDuringAScriptWaitArriveAfterItInOrder) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 400, 300});
    auto screen = std::make_shared<ui::View>(ui::Rect{0, 0, 400, 300});
    window->addSubview(screen);
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 400, 150});
    screen->addSubview(web);
    std::vector<std::string> heard;
    int heardInsideAWait = 0;
    auto note = [&](const std::string& what) {
        heard.push_back(what);
        if (ui::WebView::isWaiting() || core::WaitScope::active()) ++heardInsideAWait;
    };
    std::vector<std::shared_ptr<ui::Button>> buttons;
    for (const auto& [name, x] : {std::pair<std::string, double>{"A", 10}, {"B", 200}}) {
        auto button = std::make_shared<ui::Button>(ui::Rect{x, 200, 150, 50});
        button->setTitle(name);
        button->addAction([&note, name = name] { note(name); });
        screen->addSubview(button);
        buttons.push_back(button);
    }
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    auto token = window->addKeyHandler(screen, [&](ui::Key key) {
        if (key == ui::Key::Right) note("Right");
        return key == ui::Key::Right;
    });
    bool loaded = false;
    web->didFinishLoad = [&] { loaded = true; };
    web->loadHTMLString("<p>waiting</p>", "about:blank");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return loaded && gtk_widget_get_mapped(buttons[1]->widget()); }, 30));

    testsupport::RealInput input(*window);
    ASSERT_TRUE(input.available());
    bool sent = false;
    auto timer = core::Timer::scheduled(0.05, false, [&](core::Timer&) {
        input.click({85, 225});
        input.click({275, 225});
        input.key("Right");
        sent = true;
    });
    EXPECT_EQ("1", web->evaluateScript("new Promise(r => setTimeout(() => r(1), 300))", 20));
    ASSERT_TRUE(sent) << "the input went out while the call waited";
    EXPECT_TRUE(heard.empty()) << "nothing was delivered inside the wait";

    ASSERT_TRUE(core::runMainLoopUntil([&] { return heard.size() >= 3; }, 10));
    EXPECT_EQ((std::vector<std::string>{"A", "B", "Right"}), heard) << "in the order sent";
    EXPECT_EQ(0, heardInsideAWait);

    // Outside a wait the same input arrives at once.
    heard.clear();
    input.click({85, 225});
    EXPECT_TRUE(core::runMainLoopUntil([&] { return heard.size() == 1; }, 10));
}

}  // namespace

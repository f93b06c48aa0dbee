// Labels too long for their width: the ellipsis stands at the end by default, in the
// middle when asked, and nowhere once the text fits.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

TEST(UiLabel, LongTextIsCutWhereTheModeSays) {
    if (!testsupport::haveDisplay()) GTEST_SKIP() << "no display";
    auto window = std::make_shared<ui::Window>();
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto label = std::make_shared<ui::Label>(ui::Rect{10, 10, 160, 30});
    root->view()->addSubview(label);
    const std::string text = "South Georgia & the South Sandwich Islands";
    label->setText(text);

    struct Case {
        ui::LineBreakMode mode;
        bool keepsStart;
        bool keepsEnd;
    };
    for (const Case& c : {Case{ui::LineBreakMode::TailTruncation, true, false},
                          Case{ui::LineBreakMode::MiddleTruncation, true, true},
                          Case{ui::LineBreakMode::HeadTruncation, false, true}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        label->setLineBreakMode(c.mode);
        EXPECT_EQ(label->lineBreakMode(), c.mode);
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] {
                auto r = label->truncatedRange();
                return r && (r->first > 0) == c.keepsStart && (r->first + r->second < text.size()) == c.keepsEnd;
            },
            5));
    }
    label->setFrame({10, 10, 700, 30});
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !label->truncatedRange(); }, 5)) << "a text that fits is whole";
}

}  // namespace

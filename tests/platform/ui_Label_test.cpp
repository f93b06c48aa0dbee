// Labels too long for their width: the ellipsis stands at the end by default, in the
// middle when asked, and nowhere once the text fits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

// A label shown in a window of its own.
class UiLabelShown : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        label = std::make_shared<ui::Label>(ui::Rect{10, 10, 160, 30});
        root->view()->addSubview(label);
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::Label> label;
};

TEST_F(UiLabelShown, LongTextIsCutWhereTheModeSays) {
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
            10));
    }
    label->setFrame({10, 10, 700, 30});
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !label->truncatedRange(); }, 10)) << "a text that fits is whole";
}

TEST_F(UiLabelShown, AShrunkLabelAsksForItsWholeTextAtItsOwnSize) {
    label->setBold(true);
    label->setFontSize(16);
    label->setMinimumFontSize(8);
    label->setAdjustsFontSizeToFitWidth(true);
    // A cell reused for a longer text: the label is first squeezed into a narrow place, then
    // given the width it asks for. Widths do not scale evenly with the size, so an answer
    // scaled up from the small size left it cut short.
    for (const char* text : {"Background Color", "Theme", "Shared Books Domain"}) {
        SCOPED_TRACE(text);
        label->setText(text);
        label->setFrame({10, 10, 40, 30});
        label->layoutIfNeeded();
        ASSERT_LT(label->shownFontSize(), 16);
        label->setFrame({10, 10, std::ceil(label->sizeThatFits({}).width), 30});
        label->layoutIfNeeded();
        EXPECT_EQ(label->shownFontSize(), 16);
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !label->truncatedRange(); }, 10)) << "drawn whole";
    }
}

}  // namespace

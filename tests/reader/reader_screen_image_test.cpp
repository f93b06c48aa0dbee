// The reading screen's kept pictures of its page: which kept picture still stands for a read
// position (within a hair of it, newer than the last change of looks, exactly the size of the
// page), a new one made and kept when asked, and the rules that keep a picture in its slot.
#include <gtest/gtest.h>

#include <memory>

#include "FVBookController.h"
#include "FVBookScreenImage.h"
#include "ReaderScreenTest.h"
#include "platform/core/MainLoop.h"

using readertest::defaults;
using readertest::TestBookOptions;

namespace {

class ReaderScreenImageTest : public readertest::ReaderScreenTest {
protected:
    // A test book open on page 2 of section 1, with its settled page pictured.
    void SetUp() override {
        readertest::ReaderScreenTest::SetUp();
        TestBookOptions options;
        options.pagesPerSection = {4, 4, 4};
        openBook({}, options);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->orientedScreenImage() != nullptr; }, 10));
        kept_ = controller_->orientedScreenImage();
        position_ = kept_->readPosition();
    }
    ui::Size pageSize() const { return controller_->outlets().bookContainerView->bounds().size; }
    std::shared_ptr<FVBookScreenImage> kept_;
    double position_ = 0;
};

TEST_F(ReaderScreenImageTest, AKeptPictureStandsForAPositionUnderTheseRules) {
    const double taken = kept_->time();
    struct Case {
        const char* name;
        double offset;          // from the picture's read position
        double styleChanged;    // "visualSettingsChanged", relative to when it was taken; 0: never
        bool answered;
    };
    for (const Case& c : {Case{"the very position", 0, 0, true}, Case{"0.00001 away", 0.00001, 0, true},
                          Case{"0.00001 before", -0.00001, 0, true}, Case{"0.00002 away", 0.00002, 0, false},
                          Case{"looks changed before it was taken", 0, -5, true},
                          Case{"looks changed after it was taken", 0, 5, false},
                          Case{"no change of looks recorded, however old", 0, 0, true}}) {
        defaults().setLastBookStyleChangeTime(c.styleChanged == 0 ? 0.0 : taken + c.styleChanged);
        const auto answer = controller_->screenImageForReadPosition(position_ + c.offset, false);
        EXPECT_EQ(c.answered ? kept_ : nullptr, answer) << c.name;
    }
    defaults().setLastBookStyleChangeTime(0.0);

    // One point off the page's size in either direction, a picture stands for nothing.
    const ui::Size size = pageSize();
    for (const auto& [width, height] : {std::pair{size.width - 1, size.height}, std::pair{size.width, size.height + 1}}) {
        controller_->updateOrientedScreenImage(
            std::make_shared<FVBookScreenImage>(gfx::Image::blank(int(width), int(height)), position_));
        EXPECT_FALSE(controller_->screenImageForReadPosition(position_, false)) << width << " x " << height;
    }
    // Asked to, the screen pictures its page anew, at the page's size, and keeps the picture.
    const auto made = controller_->screenImageForReadPosition(position_, true);
    ASSERT_TRUE(made);
    EXPECT_NE(kept_, made);
    EXPECT_EQ(std::lround(size.width), made->image().width());
    EXPECT_EQ(std::lround(size.height), made->image().height());
    EXPECT_EQ(made, controller_->orientedScreenImage());
    EXPECT_EQ(made, controller_->screenImageForReadPosition(position_, false));
}

TEST_F(ReaderScreenImageTest, APictureGoesToTheSlotOfItsShapeUnlessItHasNoneOrIsOlder) {
    const ui::Size size = pageSize();
    ASSERT_GT(size.height, size.width) << "a portrait window";
    const int w = int(std::lround(size.width)), h = int(std::lround(size.height));

    controller_->updateOrientedScreenImage(std::make_shared<FVBookScreenImage>());
    EXPECT_EQ(kept_, controller_->orientedScreenImage()) << "a record without a picture is ignored";

    auto older = std::make_shared<FVBookScreenImage>(gfx::Image::blank(w, h), position_);
    older->setTime(kept_->time() - 1);
    controller_->updateOrientedScreenImage(older);
    EXPECT_EQ(kept_, controller_->orientedScreenImage()) << "an older picture is ignored";

    auto wide = std::make_shared<FVBookScreenImage>(gfx::Image::blank(h, w), position_);
    controller_->updateOrientedScreenImage(wide);
    EXPECT_EQ(kept_, controller_->orientedScreenImage()) << "a landscape picture goes to the landscape slot";

    auto tall = std::make_shared<FVBookScreenImage>(gfx::Image::blank(w, h), position_);
    controller_->updateOrientedScreenImage(tall);
    EXPECT_EQ(tall, controller_->orientedScreenImage()) << "a newer portrait picture takes the portrait slot";
}

}  // namespace

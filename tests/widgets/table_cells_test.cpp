// The shared cells, the scaling image view, the lenient slider and the table screen base.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <cmath>

#include "FVActivityIndicatorTableViewCell.h"
#include "FVButtonTableViewCell.h"
#include "FVInfoTableViewCell.h"
#include "FVLabeledViewTableViewCell.h"
#include "FVLenientSlider.h"
#include "FVScalingImageView.h"
#include "FVTableViewController.h"
#include "FVTextFieldTableViewCell.h"
#include "Settling.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Device.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"

namespace {

// Checks the shared table cells, the scaling image view, the slider with ticks and the table
// screen base against exact frames, texts and states. Layout tests give a cell a size, fill it and
// compare the rectangles after layout. Tests of moving parts act first, then run the main loop
// until the animation has settled, with 10 seconds as the limit. A test keeps its objects to
// itself; the fixture holds no state and only runs the display requirement before the body,
// because the widgets need a display.
class TableCellsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
    }
};

TEST_F(TableCellsTest, InfoCellCountText) {
    struct Case {
        int count;
        bool hideZero;
        const char* shown;
    };
    // Two spaces stand before the bracket as the gap from the title. Only a zero count can be
    // hidden: 7 is shown with hiding on, and -3 keeps its sign.
    const Case cases[] = {{0, true, ""}, {0, false, "  (0)"}, {7, true, "  (7)"}, {-3, false, "  (-3)"}};
    FVInfoTableViewCell cell("Info", false);
    for (const auto& c : cases) {
        // One cell serves all the cases, so the flag from the previous case is cleared first. For
        // {0, true} the text is thus set with zero shown, and the later setHideZeroCount(true) has
        // to empty it.
        cell.setHideZeroCount(false);
        cell.setCount(c.count);
        cell.setHideZeroCount(c.hideZero);  // reapplies the count
        EXPECT_EQ(c.shown, cell.countLabel().text()) << c.count << " " << c.hideZero;
    }
}

// Lays the same cell out twice, first with a title and count only, then with detail text and image
// added, so the second pass must move what the first one placed.
TEST_F(TableCellsTest, InfoCellLayout) {
    auto cell = std::make_shared<FVInfoTableViewCell>("Info", false);
    cell->setFrame({0, 0, 320, 60});
    cell->textLabel()->setText("Title");
    cell->setCount(3);
    cell->layoutIfNeeded();
    // No image: the texts start 10 points in, the count right after the title, the title alone
    // centred on its line.
    const ui::Rect title = cell->textLabel()->frame();
    EXPECT_EQ(10, title.x());
    // The count label touches the title's right edge; the visible gap comes from the spaces in its
    // own text.
    EXPECT_EQ(title.maxX(), cell->countLabel().frame().x());
    EXPECT_NEAR(30, title.midY(), 1.0);
    EXPECT_TRUE(cell->detailTextLabel()->frame().isEmpty());
    // The image view is made only once there is an image, so callers must expect null before that.
    EXPECT_EQ(nullptr, cell->scalingImageView());

    cell->detailTextLabel()->setText("Detail");
    cell->setImage(gfx::Image::blank(10, 10));
    // The first pass is already done, so the cell is marked again to have the new detail text and
    // image placed.
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    ASSERT_NE(nullptr, cell->scalingImageView());
    // The image square is the row height less 2 points above and below: 60 - 4 = 56. The texts
    // then start 10 points after it, at 2 + 56 + 10 = 68.
    EXPECT_EQ((ui::Rect{2, 2, 56, 56}), cell->scalingImageView()->frame());
    const ui::Rect t = cell->textLabel()->frame(), d = cell->detailTextLabel()->frame();
    EXPECT_EQ(68, t.x());
    EXPECT_EQ(68, d.x());
    EXPECT_EQ(t.maxY(), d.y());  // stacked as one block...
    // The middle of the block runs from the title's top to the detail's bottom and must lie at
    // half of 60. One point of slack allows for rounded text heights.
    EXPECT_NEAR(30, (t.y() + d.maxY()) / 2, 1.0);  // ...centred vertically
    EXPECT_LE(d.maxX(), 310);

    // The count label and image view have backgrounds of their own, so the cell must hand its
    // colour on to both.
    cell->setBackgroundColor(gfx::Color::rgba(1, 0, 0));
    EXPECT_EQ(gfx::Color::rgba(1, 0, 0), *cell->countLabel().backgroundColor());
    EXPECT_EQ(gfx::Color::rgba(1, 0, 0), *cell->scalingImageView()->backgroundColor());
    cell->prepareForReuse();
    EXPECT_FALSE(cell->image());
}

// An image is shrunk to fit the 60 x 60 view but not enlarged. For 120 x 60 the scale is 60 / 120
// = 1/2, giving 60 x 30 with (60 - 30) / 2 = 15 above it. For 25 x 25 the margin of 17.5 becomes
// 17.
TEST_F(TableCellsTest, ScalingImageViewPlacesTheImage) {
    struct Case {
        int w, h;
        ui::Rect want;
    };
    const Case cases[] = {
        {40, 40, {10, 10, 40, 40}},  // smaller: own size, centred
        {120, 60, {0, 15, 60, 30}},  // wider: full width, centred vertically
        {30, 90, {20, 0, 20, 60}},   // taller: full height, centred horizontally
        {25, 25, {17, 17, 25, 25}},  // half differences rounded down
    };
    auto view = std::make_shared<FVScalingImageView>(ui::Rect{0, 0, 60, 60});
    for (const auto& c : cases) {
        view->setImage(gfx::Image::blank(c.w, c.h));
        EXPECT_EQ(c.want, view->imageLayer().frame()) << c.w << "x" << c.h;
        // The presentation frame is what is on screen at this moment, so equality right after
        // setImage proves that the image did not glide from the previous case's place.
        EXPECT_EQ(c.want, view->imageLayer().presentationFrame());  // no animation unless asked
    }
    EXPECT_FALSE(view->imageLayer().isAnimating());
    // The second argument asks for the animation. It must have begun by the time setImage returns,
    // and the wait below then proves that it ends.
    view->setImage(gfx::Image::blank(5, 5), true);
    EXPECT_TRUE(view->imageLayer().isAnimating());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !view->imageLayer().isAnimating(); }, 10.0));
}

// Pins the frames at usual, wide and very small sizes. The field is 30 points narrower than the
// cell and at most 26 high: at 44 it starts at (44 - 26) / 2 = 9, while at 25 it fills the height
// from 0. The button is one point lower than the cell but not under 10, as the 8 point row shows.
TEST_F(TableCellsTest, ButtonAndTextFieldFrames) {
    struct Case {
        double w, h;
        ui::Rect button, field;
    };
    const Case cases[] = {
        // The button is centred: even margins on both sides.
        {320, 44, {10, 0, 300, 43}, {10, 9, 290, 26}},
        {600, 44, {45, 0, 510, 43}, {10, 9, 570, 26}},
        {25, 8, {7, 0, 10, 10}, {10, 0, -5, 8}},
        {320, 25, {10, 0, 300, 24}, {10, 0, 290, 25}},
    };
    auto button = std::make_shared<FVButtonTableViewCell>("B");
    auto field = std::make_shared<FVTextFieldTableViewCell>("F");
    EXPECT_EQ(ui::TableViewCellSelectionStyle::None, button->selectionStyle());
    EXPECT_EQ(ui::TableViewCellSelectionStyle::None, field->selectionStyle());
    for (const auto& c : cases) {
        button->setFrame({0, 0, c.w, c.h});
        field->setFrame({0, 0, c.w, c.h});
        EXPECT_EQ(c.button, button->buttonFrame()) << c.w << "x" << c.h;
        EXPECT_EQ(c.field, field->textFieldFrame()) << c.w << "x" << c.h;
    }
}

TEST_F(TableCellsTest, ActivityIndicatorFollowsTheSelection) {
    auto cell = std::make_shared<FVActivityIndicatorTableViewCell>(ui::TableViewCellStyle::Default, "A");
    cell->setActivity(true);
    // The cell owns the spinner and this is a plain pointer to it, so it is not used again once
    // prepareForReuse has dropped the view.
    ui::ActivityIndicatorView* spinner = cell->activityIndicator();
    ASSERT_NE(nullptr, spinner);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner, cell->accessoryView().get());
    // The one spinner serves as the accessory both in and out of editing, so switching modes keeps
    // it in view.
    EXPECT_EQ(spinner, cell->editingAccessoryView().get());
    cell->setActivity(true);  // unchanged: the same spinner
    EXPECT_EQ(spinner, cell->activityIndicator());
    EXPECT_EQ(ui::ActivityIndicatorViewStyle::Gray, spinner->activityIndicatorViewStyle());
    cell->setSelected(true, false);
    EXPECT_EQ(ui::ActivityIndicatorViewStyle::White, spinner->activityIndicatorViewStyle());
    // With no selection style a selected row gets no highlight, so the spinner stays gray even
    // when asked about the selected state.
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    EXPECT_EQ(ui::ActivityIndicatorViewStyle::Gray, cell->activityIndicatorViewStyleForSelected(true));
    cell->prepareForReuse();
    EXPECT_FALSE(cell->activity());
    EXPECT_EQ(nullptr, cell->accessoryView());
}

// Twenty ticks divide the range into 21 steps of about 0.048. A user's move snaps to the nearest
// step, and the actions run only if that differs from the current one: 0.4 of a step rounds back
// to 0, 0.6 rounds to 1, and 1.2 also rounds to 1, so the last two moves make one report.
TEST_F(TableCellsTest, LenientSliderSnapsAndReportsOncePerTick) {
    auto slider = std::make_shared<FVLenientSlider>(ui::Rect{0, 0, 300, 40});
    slider->setTicks(20);
    slider->setValue(0.0);
    std::vector<double> seen;
    int other = 0;
    // Only the addresses matter: they are the keys under which the actions are added and later
    // removed.
    const int me = 0, you = 0;
    slider->addTarget(&me, [&](FVLenientSlider& s) { seen.push_back(s.value()); }, ui::ControlEventValueChanged);
    slider->addTarget(&you, [&](FVLenientSlider&) { ++other; }, ui::ControlEventValueChanged);
    const double step = 1.0 / 21;
    slider->userSetValue(step * 0.4);  // still nearest the start: nothing
    EXPECT_TRUE(seen.empty());
    EXPECT_DOUBLE_EQ(0.0, slider->value());
    slider->userSetValue(step * 0.6);  // into the next tick: each action once, value snapped
    slider->userSetValue(step * 1.2);
    ASSERT_EQ(1u, seen.size());
    // The action reads the value itself, so this proves that the slider has snapped before it
    // reports; otherwise 0.6 of a step would be seen.
    EXPECT_DOUBLE_EQ(step, seen[0]);
    EXPECT_EQ(1, other);
    slider->userSetValue(step * 3);
    EXPECT_EQ(2u, seen.size());
    // Removal goes by key and leaves the other action in place. The second action ran for steps 1
    // and 3, so its count stays at 2 while the first goes on to 3.
    slider->removeTarget(&you, ui::ControlEventValueChanged);
    slider->userSetValue(step * 5);
    EXPECT_EQ(3u, seen.size());
    EXPECT_EQ(2, other);
    slider->setValue(0.5);  // from code: no action
    EXPECT_EQ(3u, seen.size());

    // An empty range has no steps; no ticks report nothing.
    slider->setMinimumValue(0.3);
    slider->setMaximumValue(0.3);
    slider->userSetValue(0.3);
    // The full range is restored so that the next move tests the missing ticks alone.
    slider->setMinimumValue(0);
    slider->setMaximumValue(1);
    slider->setTicks(0);
    slider->userSetValue(0.9);
    EXPECT_EQ(3u, seen.size());
}

// The thumb grows by 34 points each way. Its height spreads evenly, 17 above and below, but its
// width is shared out by the value: at 0.5 the left edge moves by 17, at 0 not at all, so the
// larger thumb does not stick out past the start.
TEST_F(TableCellsTest, LenientSliderThumbIsLarger) {
    FVLenientSlider slider(ui::Rect{0, 0, 300, 40});
    const ui::Rect bounds{0, 0, 300, 40};
    const ui::Rect track = slider.trackRectForBounds(bounds);
    // The qualified call goes past the override to the base slider, which gives the plain thumb to
    // measure against.
    const ui::Rect plain = slider.ui::Slider::thumbRectForBounds(bounds, track, 0.5);
    const ui::Rect grown = slider.thumbRectForBounds(bounds, track, 0.5);
    EXPECT_EQ(plain.height() + 34, grown.height());
    EXPECT_EQ(plain.y() - 17, grown.y());
    EXPECT_EQ(plain.width() + 34, grown.width());
    EXPECT_EQ(plain.x() - 17, grown.x());  // spread with the value
    const ui::Rect atStart = slider.thumbRectForBounds(bounds, track, 0.0);
    EXPECT_EQ(slider.ui::Slider::thumbRectForBounds(bounds, track, 0.0).x(), atStart.x());
    slider.setSlideToEdges(true);
    EXPECT_EQ(0, slider.thumbRectForBounds(bounds, track, 0.0).width() - plain.width());  // no room left of it
}

TEST_F(TableCellsTest, LabeledCellShowsItsControlUntilTappedAgain) {
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 100});
    window->makeKeyAndVisible();
    auto cell = std::make_shared<FVLabeledViewTableViewCell>("L");
    cell->setFrame({0, 0, 320, 44});
    window->addSubview(cell);
    cell->label().setText("Size");
    auto slider = std::make_shared<FVLenientSlider>(ui::Rect{0, 0, 100, 23});
    slider->setTicks(20);
    cell->setView(slider);
    cell->setViewIsLargeControl(true);
    EXPECT_TRUE(slider->isHidden());
    EXPECT_EQ(ui::TableViewCellAccessoryType::DisclosureIndicator, cell->accessoryType());

    // Selecting the cell alone does not open it: the screen's tap does, once.
    cell->setSelected(true, false);
    EXPECT_FALSE(cell->isLargeControlVisible());
    cell->toggleLargeControl();
    // The state flips at once, whereas the accessory and the hidden flag follow with the animation
    // and are therefore waited for.
    EXPECT_TRUE(cell->isLargeControlVisible());
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return cell->accessoryType() == ui::TableViewCellAccessoryType::None && !slider->isHidden(); }, 10.0));
    EXPECT_FALSE(cell->valueLabel().isHidden());
    // The open slider keeps its label at the left and says its value at the right.
    EXPECT_FALSE(cell->label().isHidden());
    EXPECT_GE(slider->frame().x(), cell->label().frame().maxX());
    EXPECT_LE(slider->frame().maxX(), cell->valueLabel().frame().x());

    // It stays open through changes, with nothing set to close it, until tapped again.
    slider->userSetValue(0.5);
    // 0.5 lies between ticks 10 and 11 (0.5 x 21 = 10.5), so the slider snaps to another value.
    // The expected percentage is built from the value it really took.
    EXPECT_EQ(std::to_string(std::lround(slider->value() * 100)) + "%", cell->valueLabel().text());
    EXPECT_FALSE(cell->isLargeControlTimerRunning());
    // Past the time a hiding timer would have closed it.
    ASSERT_TRUE(testsupport::waitPastTimers(FVLabeledViewTableViewCell::kHideDelay + 0.1));
    EXPECT_TRUE(cell->isLargeControlVisible());
    EXPECT_FALSE(slider->isHidden());
    cell->toggleLargeControl();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return slider->isHidden(); }, 10.0));
    EXPECT_FALSE(cell->label().isHidden());
    EXPECT_TRUE(cell->valueLabel().isHidden());
    EXPECT_EQ(ui::TableViewCellAccessoryType::DisclosureIndicator, cell->accessoryType());

    // Opened once more so that prepareForReuse has something to close, and it must do so without
    // waiting for an animation.
    cell->toggleLargeControl();
    cell->prepareForReuse();
    EXPECT_FALSE(cell->isLargeControlVisible());
}

TEST_F(TableCellsTest, LabeledCellPlacesLabelAndControl) {
    auto cell = std::make_shared<FVLabeledViewTableViewCell>("L");
    cell->setFrame({0, 0, 320, 44});
    cell->label().setText("A rather long label text for this row");
    auto control = std::make_shared<ui::Switch>(ui::Rect{0, 0, 50, 30});
    cell->setView(control);
    cell->layoutIfNeeded();
    const ui::Rect label = cell->label().frame();
    EXPECT_EQ((ui::Point{10, 3}), label.origin);
    EXPECT_EQ(37, label.height());
    // A copy of the frame, kept to compare with the control's place after the label is shortened.
    const ui::Rect c = control->frame();
    // Beside a switch the label may use the room up to it, keeping its size.
    EXPECT_LE(label.maxX() + 10, c.x());
    // 300 points remain between the side margins; the long label must get more than 40% of them,
    // over 120.
    EXPECT_GT(label.width(), 0.4 * (320 - 20));
    // A switch stands at the right edge at its own width, whatever the label's length.
    EXPECT_EQ(310, c.maxX());
    // The width comes from the switch's own fitting size, rounded up, and not from the 50 it was
    // created with.
    EXPECT_EQ(std::ceil(control->sizeThatFits({}).width), c.width());
    EXPECT_GE(c.x(), label.maxX() + 10);
    EXPECT_EQ(7, c.y());  // centred
    cell->label().setText("On");
    cell->layoutIfNeeded();
    EXPECT_EQ(c, control->frame()) << "the same column with a short label";
    // Any other control fills the room beside the label.
    auto slider = std::make_shared<FVLenientSlider>(ui::Rect{0, 0, 50, 30});
    cell->setView(slider);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->label().frame().maxX() + 10, slider->frame().x());
    EXPECT_EQ(310, slider->frame().maxX());
}

TEST_F(TableCellsTest, TableScreenAppearsDeselectedWithThePopoverSize) {
    class Screen : public FVTableViewController {
    public:
        // Three rows are enough for row 1 to exist when it is selected below.
        std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 3; }
    };
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    auto screen = std::make_shared<Screen>();
    ASSERT_NE(nullptr, screen->view());
    ASSERT_EQ(screen->view(), screen->tableView());
    // Selected before the screen is in the window, so that its appearance is what clears the
    // selection.
    screen->tableView()->selectRowAtIndexPath(ui::IndexPath{0, 1}, false, ui::TableViewScrollPosition::None);
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return screen->isAppearing(); }, 10.0));
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
    EXPECT_EQ((ui::Size{320, 480}), screen->contentSizeForViewInPopover());
    EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(ui::DeviceOrientationLandscapeLeft));
    window->setRootViewController(nullptr);
}

}  // namespace

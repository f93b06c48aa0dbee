// Settings a reader can use: a slider opened by its row stays until the row is clicked again
// and its value reaches the preview and the store; labels keep their size through changes;
// the preview shows the page after the tabs were switched; and a picture of every tab at the
// tablet's size for a person to look at.
#include <cmath>

#include "BuildConfig.h"
#include "FVButtonTableViewCell.h"
#include "FVEPUBBookView.h"
#include "FVLabeledViewTableViewCell.h"
#include "FVLenientSlider.h"
#include "RestAndAnswers.h"
#include "PictureSupport.h"
#include "TableDrawing.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "settings_test_support.h"

namespace {

using settingstest::artifact;

class SettingsUsable : public settingstest::SettingsTest {
protected:
    // What a reader sees of a tab's rows: every label whole (as wide as its text, up to the
    // share a label may take), the switches in one column at the right edge, a full-width
    // button with even margins, a text field's text in the middle from top to bottom, and the
    // preview's text within the page margins the reader uses.
    void expectTheLayoutRules(int t, const std::string& name) {
        SCOPED_TRACE(name);
        std::vector<double> switchEdges;
        for (auto* visible : tab(t).tableView()->visibleCells()) {
            if (auto* cell = dynamic_cast<FVLabeledViewTableViewCell*>(visible)) {
                const auto& label = cell->label();
                if (label.isHidden() || label.text().empty()) continue;
                const double room = 0.4 * (cell->contentView().bounds().width() - 20);
                const double wanted = std::min(std::ceil(label.sizeThatFits({}).width), std::floor(room));
                EXPECT_GE(label.frame().width() + 0.5, wanted) << "'" << label.text() << "' is cut short";
                EXPECT_GE(label.shownFontSize(), label.fontSize() - 0.5) << "'" << label.text() << "' shrank";
                if (auto* sw = dynamic_cast<ui::Switch*>(cell->view().get()); sw && !sw->isHidden())
                    switchEdges.push_back(sw->frame().maxX());
                if (auto* field = dynamic_cast<ui::TextField*>(cell->view().get())) expectCentredText(*field);
            } else if (auto* button = dynamic_cast<FVButtonTableViewCell*>(visible)) {
                const ui::Rect b = button->button().frame();
                const double left = b.x(), right = button->contentView().bounds().width() - b.maxX();
                EXPECT_NEAR(left, right, 1.0) << "'" << button->button().title() << "' is off centre";
            }
        }
        for (double edge : switchEdges) EXPECT_EQ(edge, switchEdges.front()) << "switches out of their column";
        if (!tab(t).showsPreview()) return;
        const double margin = FolivoDefaults::sharedDefaults().horizontalMargin() * FVEPUBBookView::marginBaseWidth();
        for (const char* p : {"p1", "p2"}) {
            const std::string box = std::string("document.getElementById('") + p + "').getBoundingClientRect()";
            EXPECT_NEAR(std::stod(eval(box + ".left")), margin, 1.0) << p;
            EXPECT_NEAR(std::stod(eval("document.documentElement.clientWidth - " + box + ".right")), margin, 1.0) << p;
        }
    }
    // The ink of the field's text (its own blue, not the grey border) stands in the middle
    // of the field from top to bottom, as drawn.
    static void expectCentredText(ui::TextField& field) {
        const gfx::Image picture = field.snapshotImage();
        ASSERT_FALSE(picture.isNull());
        int top = picture.height(), bottom = -1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const auto p = testsupport::pixelAt(picture, x, y);
                if (p.alpha > 200 && p.blue > p.red + 40 && p.red + p.green + p.blue < 450) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        ASSERT_GE(bottom, top) << "no text drawn in '" << field.text() << "'";
        EXPECT_NEAR((top + bottom + 1) / 2.0, picture.height() / 2.0, 2.0)
            << "'" << field.text() << "' drawn from row " << top << " to " << bottom << " of " << picture.height();
    }
};

FVLabeledViewTableViewCell* row(FVDefaultsTabController& tab, std::size_t section, std::size_t r) {
    return dynamic_cast<FVLabeledViewTableViewCell*>(tab.tableView()->cellForRowAtIndexPath({section, r}));
}

}  // namespace

TEST_F(SettingsUsable, FontSizeSliderStaysUntilClosedAndReachesPreviewAndStore) {
    show(1);
    auto* cell = row(tab(1), 1, 1);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->label().text(), "Font Size");
    auto* slider = dynamic_cast<FVLenientSlider*>(cell->view().get());
    ASSERT_TRUE(slider);
    ASSERT_TRUE(slider->isHidden());

    selectRow(1, 1, 1);  // a click on the row
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !slider->isHidden() && !cell->valueLabel().isHidden(); }, 10));
    EXPECT_FALSE(cell->label().isHidden()) << "the open slider keeps its label";
    // It stays while the reader looks and moves it: past the time a hiding timer would close it.
    ASSERT_TRUE(testsupport::waitPastTimers(FVLabeledViewTableViewCell::kHideDelay + 0.1));
    EXPECT_FALSE(slider->isHidden());
    slider->userSetValue(2.0);
    const double chosen = slider->value();  // on the slider's nearest tick
    ASSERT_NEAR(chosen, 2.0, 0.1);
    const std::string percent = std::to_string(static_cast<int>(std::lround(chosen * 100))) + "%";
    EXPECT_EQ(percent, cell->valueLabel().text()) << "the open slider shows its value";
    EXPECT_TRUE(core::runMainLoopUntil([&] { return eval("document.body.style.fontSize") == percent; }, 10))
        << eval("document.body.style.fontSize") << " for " << percent;
    ASSERT_TRUE(testsupport::waitPastTimers(FVLabeledViewTableViewCell::kHideDelay + 0.1));
    EXPECT_FALSE(slider->isHidden()) << "still open after the change";
    ASSERT_TRUE(window_->snapshotPNG(artifact("settings-font-size-open.png")));

    // Another slider's row closes this one; a click on its own row closes it.
    selectRow(1, 3, 1);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return slider->isHidden(); }, 10));
    selectRow(1, 3, 1);
    selectRow(1, 1, 1);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !slider->isHidden(); }, 10));
    selectRow(1, 1, 1);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return slider->isHidden(); }, 10));

    ASSERT_TRUE(press(tab(1).navigationItem().rightBarButtonItem()));  // Save
    EXPECT_NEAR(FolivoDefaults::sharedDefaults().fontScale(), chosen, 1e-5);
}

TEST_F(SettingsUsable, LabelsKeepTheirSizeThroughChanges) {
    show(1);
    auto* toggle = row(tab(1), 0, 1);
    ASSERT_TRUE(toggle);
    auto* sw = dynamic_cast<ui::Switch*>(toggle->view().get());
    ASSERT_TRUE(sw);
    for (int i = 0; i < 4; ++i) {
        sw = dynamic_cast<ui::Switch*>(row(tab(1), 0, 1)->view().get());
        ASSERT_TRUE(sw);
        gtk_switch_set_active(GTK_SWITCH(sw->switchWidget()), !sw->isOn());
        ASSERT_TRUE(testsupport::waitUntilIdle());
        ASSERT_TRUE(testsupport::waitAtRest(*window_));
        for (std::size_t section : {0u, 2u}) {
            for (std::size_t r = 0; r < tab(1).tableView()->numberOfRowsInSection(section); ++r) {
                auto* cell = row(tab(1), section, r);
                if (!cell) continue;
                const auto& label = cell->label();
                EXPECT_GE(label.shownFontSize(), label.fontSize() - 0.5)
                    << "'" << label.text() << "' shrank to " << label.shownFontSize() << " after change " << i;
            }
        }
    }
    ASSERT_TRUE(window_->snapshotPNG(artifact("settings-appearance-night.png")));
}

TEST_F(SettingsUsable, TheBackgroundImageRowReadsLikeItsNeighbours) {
    show(1);
    auto& table = *tab(1).tableView();
    table.scrollToRowAtIndexPath({3, 1}, ui::TableViewScrollPosition::Bottom, false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return table.cellForRowAtIndexPath({3, 0}) && row(tab(1), 2, 2); }, 10));
    ASSERT_TRUE(testsupport::waitAtRest(*window_));
    auto* picture = table.cellForRowAtIndexPath({3, 0});
    const auto& neighbour = row(tab(1), 2, 2)->label();
    EXPECT_EQ("Background Image", picture->textLabel()->text());
    EXPECT_EQ(neighbour.isBold(), picture->textLabel()->isBold());
    EXPECT_EQ(neighbour.fontSize(), picture->textLabel()->fontSize());
    // Without a picture: the value "None" and the chevron of a row that opens a choice.
    ASSERT_TRUE(picture->detailTextLabel());
    EXPECT_EQ("None", picture->detailTextLabel()->text());
    EXPECT_EQ(ui::TableViewCellAccessoryType::DisclosureIndicator, picture->accessoryType());
    ASSERT_TRUE(window_->snapshotPNG(artifact("settings-background-image-row.png")));
}

TEST_F(SettingsUsable, EveryTabAtTheTabletSize) {
    show(0);
    const char* names[] = {"general", "appearance", "layout", "controls"};
    for (int t : {0, 1, 2, 3, 1}) {
        pressTab(t);
        waitForPreview();
        ASSERT_TRUE(testsupport::waitAtRest(*window_));
        // The rows drawn are the rows counted, and the preview has its page.
        EXPECT_EQ("", testsupport::drawnRowsMismatch(*tab(t).tableView())) << names[t];
        EXPECT_EQ(eval("document.getElementById('p1') ? 'page' : 'blank'"), "page") << names[t];
        expectTheLayoutRules(t, names[t]);
        ASSERT_TRUE(window_->snapshotPNG(artifact(std::string("settings-usable-") + names[t] + ".png")));
        // The tabs with the preview above their list: its page as the engine draws it.
        if (auto page = controller_->bookPreviewWebView()->snapshotImage())
            EXPECT_TRUE(page.writePNG(artifact(std::string("settings-usable-preview-") + names[t] + ".png")));
    }
}

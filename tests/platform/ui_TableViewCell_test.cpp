// A cell's title turns white while its selection shows and gets its own colour back after.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/ui/TableViewCell.h"

namespace {

TEST(UiTableViewCell, TheTitleKeepsItsColourAcrossASelection) {
    FOLIVO_REQUIRE_DISPLAY();
    // The shade has to differ from white's 1.0, or a title that turned white would pass for one
    // left alone.
    const gfx::Color grey = gfx::Color::white(0.67);
    struct Case {
        ui::TableViewCellSelectionStyle style;
        bool turnsWhite;
    };
    for (const Case c : {Case{ui::TableViewCellSelectionStyle::Blue, true},
                         Case{ui::TableViewCellSelectionStyle::None, false}}) {
        SCOPED_TRACE(static_cast<int>(c.style));
        ui::TableViewCell cell(ui::TableViewCellStyle::Default, "Cell");
        cell.setSelectionStyle(c.style);
        cell.textLabel()->setTextColor(grey);
        cell.setSelected(true, false);
        // Red alone tells the two colours apart: 1.0 for white under Blue, the grey's own value
        // under None.
        EXPECT_EQ(cell.textLabel()->textColor().red, c.turnsWhite ? 1.0 : grey.red);
        cell.setSelected(false, false);
        // Only the Blue case tests the way back from white; under None the colour never changed.
        EXPECT_EQ(cell.textLabel()->textColor().red, grey.red) << "a grey placeholder stays grey";
    }
}

}  // namespace

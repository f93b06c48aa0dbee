#pragma once
// One row of the in-book search list: the match in its context with the matched words marked
// in yellow, the contents entry below, and a 4-point band at the top or bottom where the place
// being read lies between two rows. Main thread only.
#include <memory>

#include "FVBookTargetPosition.h"
#include "FVInfoTableViewCell.h"
#include "platform/core/Strings.h"

class FVBookSearchTableViewCell : public FVInfoTableViewCell {
public:
    // The band's colour, also the background of the rows of the entry being read.
    static constexpr gfx::Color kBandColor = gfx::Color::rgba(0.85, 0.85, 0.93, 1.0);
    static constexpr gfx::Color kMarkColor = gfx::Color::rgba(1.0, 1.0, 0.0, 1.0);
    static constexpr double kBandHeight = 4.0;

    FVBookSearchTableViewCell(std::string reuseIdentifier, bool largeTable);

    // The match in the text label's text (UTF-16 units); a range at the not-found location or of
    // length 0 marks nothing.
    core::Range highlightRange() const { return highlightRange_; }
    void setHighlightRange(core::Range range);
    bool highlightTopBorder() const { return topView_ != nullptr; }
    void setHighlightTopBorder(bool shown);
    bool highlightBottomBorder() const { return bottomView_ != nullptr; }
    void setHighlightBottomBorder(bool shown);
    void setBackgroundColor(const gfx::Color& color);

    // The mark while one is shown, for tests.
    ui::View* highlightView() const { return markView_.get(); }
    ui::View* highlightTopView() const { return topView_.get(); }
    ui::View* highlightBottomView() const { return bottomView_.get(); }

    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    bool marks() const;
    gfx::Color cellBackground() const;

    core::Range highlightRange_{static_cast<std::size_t>(FVBookNotFound), 0};
    std::shared_ptr<ui::View> markView_;
    std::shared_ptr<ui::View> topView_;
    std::shared_ptr<ui::View> bottomView_;
};

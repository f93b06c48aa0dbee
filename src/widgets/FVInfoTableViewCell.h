#pragma once
// A list row of its own layout: an optional square image at the left, a bold title followed on
// its line by a count in brackets, and an optional grey detail line under the title; the block
// is centred vertically. In a large table on a tablet the fonts are half as large again.
#include <memory>
#include <string>

#include "FVActivityIndicatorTableViewCell.h"
#include "FVScalingImageView.h"
#include "platform/ui/Label.h"

class FVInfoTableViewCell : public FVActivityIndicatorTableViewCell {
public:
    static constexpr double kMargin = 10.0;

    FVInfoTableViewCell(std::string reuseIdentifier, bool largeTable);

    ui::Label* textLabel() override { return txtLabel_.get(); }
    ui::Label* detailTextLabel() override { return detailTxtLabel_.get(); }
    ui::Label& countLabel() { return *countLabel_; }

    int count() const { return count_; }
    // Shows "  (n)", or nothing for 0 while hideZeroCount is on.
    void setCount(int count);
    bool hideZeroCount() const { return hideZeroCount_; }
    void setHideZeroCount(bool hide);

    const gfx::Image& image() const;
    void setImage(const gfx::Image& image) { setImage(image, false); }
    void setImage(const gfx::Image& image, bool animated);
    // Null until an image was first set.
    FVScalingImageView* scalingImageView() const { return imgView_.get(); }

    // The cell, its image view and its three labels take the colour.
    void setBackgroundColor(const gfx::Color& color);

    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> txtLabel_;
    std::shared_ptr<ui::Label> detailTxtLabel_;
    std::shared_ptr<ui::Label> countLabel_;
    std::shared_ptr<FVScalingImageView> imgView_;
    int count_ = 0;
    bool hideZeroCount_ = false;
};

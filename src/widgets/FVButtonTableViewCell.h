#pragma once
// A cell that is one button across its width (minus a margin), without selection highlight.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TableViewCell.h"

class FVButtonTableViewCell : public ui::TableViewCell {
public:
    explicit FVButtonTableViewCell(std::string reuseIdentifier);

    ui::Button& button() { return *button_; }
    // The red look of a button that deletes or resets: a bold 16-point white title with a black shadow at
    // (1, 1) over "red-button-groupcell.png", stretched between caps 10 and 0.
    void setRedButtonStyle();
    // Centred across the cell: the cell's width less 20 (less 90 from 500 points on) and its
    // height less 1, never below 10 either way.
    ui::Rect buttonFrame() const;
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Button> button_;
};

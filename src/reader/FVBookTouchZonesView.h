#pragma once
// The help over the page that says what a click in each zone does: three rounded boxes
// side by side (tags 1, 3, 5) with their texts (tags 2, 4, 6). The side boxes keep their
// share of the width; the centre box fills the space between them. Made by loading the
// interface "FVBookTouchZonesView", whose last object is the view. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/View.h"

class FVBookTouchZonesView : public ui::View {
public:
    static constexpr const char* InterfaceName = "FVBookTouchZonesView";

    explicit FVBookTouchZonesView(const ui::Rect& frame = {});

    // Registers the interface (once); then ui::loadInterface with a list of views as owner
    // appends the help to it.
    static void registerInterface();
    // The interface's last object, made and set up for a book of that direction.
    static std::shared_ptr<FVBookTouchZonesView> loadFromInterface(bool rightToLeft = false);

    // Rounds the boxes and writes the texts of what each side zone does in a book of that
    // direction (FVTouchDirectionForSide).
    void awakeFromNib(bool rightToLeft = false);
    void layoutSubviews() override;

    // The texts of a side for a direction (negative: back, positive: forward, 0: none).
    static std::string leftText(long long direction);
    static std::string rightText(long long direction);
    static std::string centerText();
};

#pragma once
// The look of our own chrome (bars, tab bar, badges, alerts): one style sheet added to
// the display once, on first use.
namespace ui {

class Style {
public:
    static void install();
};

}  // namespace ui

#pragma once
// An on/off switch (GtkSwitch); a change by the user sends ControlEventValueChanged.
#include "platform/ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    explicit Switch(const Rect& frame = {});
    ~Switch() override;

    bool isOn() const;
    // Changing it from code sends no action.
    void setOn(bool on, bool animated = false);

    Size sizeThatFits(const Size& size) const override;
    GtkWidget* switchWidget() const { return contentWidget(); }

private:
    static void onActive(GtkWidget* widget, void* pspec, Switch* self);
    bool settingFromCode_ = false;
};

}  // namespace ui

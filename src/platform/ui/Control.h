#pragma once
// A view that sends actions for events (a button press, a value change).
#include <functional>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

// The platform's numbering of the events in use.
enum ControlEvent : unsigned {
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventValueChanged = 1u << 12,
};

class Control : public View {
public:
    using Action = std::function<void()>;

    explicit Control(const Rect& frame = {}) : View(frame) {}

    void addAction(Action action, unsigned events = ControlEventTouchUpInside);
    void removeAllActions() { actions_.clear(); }
    // Runs the actions registered for any of the events.
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);

private:
    struct Entry {
        Action action;
        unsigned events;
    };
    std::vector<Entry> actions_;
    bool enabled_ = true;
};

}  // namespace ui

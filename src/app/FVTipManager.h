#pragma once
// The start-up tips: one usage tip per start in an alert, going through a fixed list.
// The stored "tipIndex" names the next tip; the welcome tip (-1) comes only once.
#include <memory>
#include <optional>
#include <string>

#include "UncaughtExceptionHandler.h"
#include "platform/ui/AlertViewDelegate.h"

namespace core {
class Timer;
}
namespace ui {
class AlertView;
}

class FVTipManager : public ui::AlertViewDelegate {
public:
    enum Button { DismissButton = 0, ShowNextTipButton = 1, DisableTipsButton = 2 };

    // The shared manager, made on first use and released again by done().
    static FVTipManager& defaultManager();
    // The shared manager, if there is one (tests watch its lifetime).
    static std::shared_ptr<FVTipManager> existingManager();

    // Shows the tip at the stored index and stores the next index at once.
    void showTip();
    // The tip's title, or its content when returnContent; nullopt outside the list.
    static std::optional<std::string> tipAtIndex(int index, bool returnContent);
    // Lets the shared manager go, after the alert callback in progress has returned.
    void done();

    const std::shared_ptr<ui::AlertView>& alert() const { return alert_; }

    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

private:
    static constexpr double kAskingPollInterval = 0.2;
    std::shared_ptr<ui::AlertView> alert_;
    std::shared_ptr<core::Timer> waiting_;  // while a prompt is up, the tip waits for it
};

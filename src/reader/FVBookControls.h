#pragma once
// The reading screen's controls and where the reader stands: showing and hiding the bars, the
// touch-zone help, the whole-book position with the slider and the position display, and the
// back and forward stacks of link traversals.
// Owned by FVBookController, which it reaches through the reference it was made with; only the
// controller and its other rooms use it, so its state lies open to them. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookController.h"

class FVBookControls {
public:
    explicit FVBookControls(FVBookController& reader) : c_(reader) {}
    FVBookControls(const FVBookControls&) = delete;
    FVBookControls& operator=(const FVBookControls&) = delete;

    void updateStacksForLinkTraversalFromReadPosition(double readPosition);
    void backAction();
    void forwardAction();
    void sectionSizesCalculated();
    double bookPositionForSection(int section, double page, bool pageEnd) const;
    std::optional<std::string> bookPositionStringForSection(int section, double page, bool round) const;
    std::optional<std::string> sectionNameForSection(int section, double page, bool fromControl) const;
    void updatePositionIndicatorsForSection(int section, double page, bool fromControl);
    void getPositionControlSizeForCurrentSection(float& current, float& other) const;
    void updatePositionControlForSection(int section, double page);
    void getPositionControlSection(int& section, double& page) const;
    void positionPreviewAction();
    void positionAction();
    void moveToPositionControlTimer(core::Timer& timer);
    void setControlsVisible(bool visible, bool hideStatusBar, bool animated);
    void displayTouchZones();
    void hideTouchZones();
    void updateAvailableControls();
    void centerControls();

    void updateBackForwardButtons();
    void moveThroughStack(std::vector<double>& from, std::vector<double>& to);
    void loadTarget(const FVBookTargetPosition& target);

    // The reading screen this room belongs to.
    FVBookController& c_;
    std::vector<double> backStack_;
    std::vector<double> forwardStack_;
    std::shared_ptr<core::Timer> positionControlTimer_;
    std::shared_ptr<core::Timer> touchZoneTimer_;
    bool controlsVisible_ = true;
    bool touchZonesVisible_ = false;
};

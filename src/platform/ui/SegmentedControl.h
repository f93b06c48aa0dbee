#pragma once
// A row of exclusive buttons (GTK toggle buttons in a linked box). Every change of the
// selection sends ControlEventValueChanged, whether the user chose a segment or code set it:
// screens build what a segment stands for in their value-changed action alone.
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace ui {

class SegmentedControl : public Control {
public:
    static constexpr int NoSegment = -1;

    explicit SegmentedControl(std::vector<std::string> titles, const Rect& frame = {});

    std::size_t numberOfSegments() const { return segments_.size(); }
    std::string titleForSegmentAtIndex(std::size_t index) const;
    void setTitle(const std::string& title, std::size_t index);
    // 0: the segments share the width equally.
    double widthForSegmentAtIndex(std::size_t index) const;
    void setWidth(double width, std::size_t index);
    int selectedSegmentIndex() const { return selected_; }
    // A different index (NoSegment included) sends the value-changed event, as a press does.
    void setSelectedSegmentIndex(int index);
    // The later segments move down by one; a removed selected segment leaves none selected.
    // Removal never animates here: the bar simply closes up.
    void removeSegmentAtIndex(std::size_t index, bool animated = false);
    // The GTK button of a segment (tests press it).
    GtkWidget* segmentWidget(std::size_t index) const;

private:
    struct Segment {
        std::string title;
        double width = 0.0;
        GtkWidget* button = nullptr;
    };
    void sync();
    std::vector<Segment> segments_;
    int selected_ = NoSegment;
    bool syncing_ = false;
};

}  // namespace ui

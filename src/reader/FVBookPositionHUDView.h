#pragma once
// The rounded panel in the middle of the reading screen that shows the chapter, the page
// and the position in the book while the position slider moves. The rows share the height:
// a lone book position fills it in the large type; with a chapter or a page above it,
// every row takes the smaller type except the page when it stands alone over the
// position. Made by loading the interface "FVBookPositionHUDView", whose last object is the
// view. Main thread only.
#include <memory>
#include <string>

#include "FVRoundedRectView.h"
#include "platform/ui/Label.h"

class FVBookPositionHUDView : public FVRoundedRectView {
public:
    static constexpr const char* InterfaceName = "FVBookPositionHUDView";

    explicit FVBookPositionHUDView(const ui::Rect& frame = {});

    static void registerInterface();
    static std::shared_ptr<FVBookPositionHUDView> loadFromInterface();

    // Takes the labels (tags 1, 2, 3) and the two type sizes from the interface.
    void awakeFromNib();

    const std::string& chapterText() const { return chapterText_; }
    void setChapterText(const std::string& text);
    const std::string& pageText() const { return pageText_; }
    void setPageText(const std::string& text);
    const std::string& bookPositionText() const { return bookPositionText_; }
    void setBookPositionText(const std::string& text);

    // Lays the rows out again in a 0.2 s animation.
    void animateLayout();
    void layoutSubviews() override;

    ui::Label* chapterLabel() const { return chapterLabel_; }
    ui::Label* pageLabel() const { return pageLabel_; }
    ui::Label* bookPositionLabel() const { return bookPositionLabel_; }
    double largeFontSize() const { return largeFontSize_; }
    double fontSize() const { return fontSize_; }

private:
    void setText(std::string& field, ui::Label* label, const std::string& text);

    ui::Label* chapterLabel_ = nullptr;
    ui::Label* pageLabel_ = nullptr;
    ui::Label* bookPositionLabel_ = nullptr;
    double largeFontSize_ = 0.0;
    double fontSize_ = 0.0;
    std::string chapterText_;
    std::string pageText_;
    std::string bookPositionText_;
};

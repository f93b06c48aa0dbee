#pragma once
// The picture-book view over EPUB content: the book's package declares a picture-book
// content mode (every converted comic does), each section's pictures are its <img>
// elements in document order, and the pictures are files of the book. A picture whose
// source leads outside the book, or that cannot be decoded within the picture bounds,
// leaves the screen empty.
#include <memory>
#include <optional>
#include <string>

#include "FVPictureBookView.h"

class FVEPUBBookContent;

class FVEPUBPictureBookView : public FVPictureBookView {
public:
    static constexpr const char* ClassName = "FVEPUBPictureBookView";

    FVEPUBPictureBookView(const ui::Rect& frame, std::shared_ptr<FVBookContent> content);
    ~FVEPUBPictureBookView() override;

    // "aspect-fit" and "aspect-fill" fit the picture, "fill" stretches it, anything else
    // centres it; capitals do not matter.
    static ui::ContentMode contentModeForPictureBook(const std::string& mode);

    // FVPictureBookViewDelegate
    int sectionCount() const override;
    gfx::Image imageForIndex(int index, bool cached) override;
    void loadSectionInternal(int section) override;
    std::vector<std::shared_ptr<FVBookNavigationPoint>> navigationPointsInSection(int section) override;
    std::string anchorForNavPoint(const FVBookNavigationPoint& point) const override;
    bool moveToNavPoint(const std::shared_ptr<FVBookNavigationPoint>& point) override;

private:
    gfx::Image readImage(const std::string& source) const;

    std::shared_ptr<FVEPUBBookContent> epub_;
    std::string bookFolder_;  // empty when the book is not unpacked
};

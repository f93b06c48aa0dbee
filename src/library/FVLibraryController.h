#pragma once
// Placeholder until the real FVLibraryController (the Library tab) is built.
#include "FVCoverFlowController.h"

class FVLibraryController : public FVPlaceholderViewController, public FVCoverFlowControllerSync {
public:
    FVLibraryController() : FVPlaceholderViewController("Your books will be listed here.") {}
    std::shared_ptr<FVAlbum> albumSortedBy(int& sortedBy) override {
        sortedBy = 0;
        return std::make_shared<FVAlbum>();
    }
    std::shared_ptr<FVBook> focusBook() override { return focus_; }
    void setFocusBook(const std::shared_ptr<FVBook>& book) override { focus_ = book; }

private:
    std::shared_ptr<FVBook> focus_;
};

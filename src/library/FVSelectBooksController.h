#pragma once
// Placeholder until the real FVSelectBooksController (the book picker that adds books to a
// collection) is built: it knows its collection and the books it leaves out, and its
// dismissal calls back the opener.
#include <functional>
#include <memory>
#include <vector>

#include "FVAlbum.h"
#include "FVBook.h"
#include "FVPlaceholderViewController.h"

class FVSelectBooksController : public FVPlaceholderViewController {
public:
    using DismissAction = std::function<void(FVSelectBooksController&)>;

    FVSelectBooksController(std::shared_ptr<FVAlbum> album, std::vector<std::shared_ptr<FVBook>> excludedBooks)
        : FVPlaceholderViewController("Select Books"), album_(std::move(album)), excluded_(std::move(excludedBooks)) {}

    const std::shared_ptr<FVAlbum>& album() const { return album_; }
    const std::vector<std::shared_ptr<FVBook>>& excludedBooks() const { return excluded_; }
    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }
    void dismiss() {
        if (dismiss_) dismiss_(*this);
    }

private:
    std::shared_ptr<FVAlbum> album_;
    std::vector<std::shared_ptr<FVBook>> excluded_;
    DismissAction dismiss_;
};

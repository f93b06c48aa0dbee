#pragma once
// Placeholder until the real FVEditBookController (the book metadata editor) is built: it
// knows its book, and its dismissal calls back the opener.
#include <functional>
#include <memory>

#include "FVBook.h"
#include "FVPlaceholderViewController.h"

class FVEditBookController : public FVPlaceholderViewController {
public:
    using DismissAction = std::function<void(FVEditBookController&)>;

    explicit FVEditBookController(std::shared_ptr<FVBook> book)
        : FVPlaceholderViewController("Edit Book"), book_(std::move(book)) {}

    std::shared_ptr<FVBook> book() const { return book_; }
    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }
    void dismiss() {
        if (dismiss_) dismiss_(*this);
    }

private:
    std::shared_ptr<FVBook> book_;
    DismissAction dismiss_;
};

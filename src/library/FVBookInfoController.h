#pragma once
// Placeholder until the real FVBookInfoController (book information page) is built.
#include "FVBook.h"
#include "FVPlaceholderViewController.h"

class FVBookInfoController : public FVPlaceholderViewController {
public:
    explicit FVBookInfoController(std::shared_ptr<FVBook> book)
        : FVPlaceholderViewController("Book Info"), book_(std::move(book)) {}
    void setEditable(bool editable) { editable_ = editable; }
    std::shared_ptr<FVBook> book() const { return book_; }

private:
    std::shared_ptr<FVBook> book_;
    bool editable_ = false;
};

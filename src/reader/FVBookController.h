#pragma once
// Placeholder until the real FVBookController (the reading screen) is built: it holds
// the current book and shows its title.
#include <functional>
#include <memory>

#include "FVBook.h"
#include "FVPlaceholderViewController.h"

class FVBookController : public FVPlaceholderViewController {
public:
    FVBookController() : FVPlaceholderViewController("No Current Book") {}
    void setBook(std::shared_ptr<FVBook> book) { book_ = std::move(book); }
    std::shared_ptr<FVBook> book() const { return book_; }
    void saveBookLocation() { ++savedLocations_; }
    void setDismissTarget(std::function<void()> action) { dismiss_ = std::move(action); }
    void dismiss() {
        if (dismiss_) dismiss_();
    }
    int savedLocations_ = 0;

private:
    std::shared_ptr<FVBook> book_;
    std::function<void()> dismiss_;
};

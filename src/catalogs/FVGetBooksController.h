#pragma once
// Placeholder until the real FVGetBooksController (the Get Books tab) is built.
#include "FVPlaceholderViewController.h"

class FVGetBooksController : public FVPlaceholderViewController {
public:
    FVGetBooksController() : FVPlaceholderViewController("Catalogs and downloads will be shown here.") {}
};

// Placeholder until the real FVEditBookSourceController (book source editor) is built.
class FVEditBookSourceController : public FVPlaceholderViewController {
public:
    FVEditBookSourceController(std::string name, std::string location)
        : FVPlaceholderViewController("Book Source"), name_(std::move(name)), location_(std::move(location)) {}
    void setDismissTarget(std::function<void()> action) { dismiss_ = std::move(action); }
    const std::string& name() const { return name_; }
    const std::string& location() const { return location_; }
    void dismiss() {
        if (dismiss_) dismiss_();
    }

private:
    std::string name_;
    std::string location_;
    std::function<void()> dismiss_;
};

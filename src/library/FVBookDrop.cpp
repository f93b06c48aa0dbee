/*
 * Passes a return's outcome to its delegate, then lets go of the drop's hold on itself if asked
 * to.
 */
#include "FVBookDrop.h"

#include "FVBook.h"

std::shared_ptr<FVBookDrop> FVBookDrop::bookDropForBook(const std::shared_ptr<FVBook>&, const std::string&) {
    return nullptr;
}

FVBookDrop::FVBookDrop(std::shared_ptr<FVBook> book, std::string loanData)
    : book_(std::move(book)), loanData_(std::move(loanData)) {}

void FVBookDrop::bookDropCompletedWithError(const core::Error* error) {
    // The delegate may drop its reference while it is told.
    auto keep = weak_from_this().lock();
    if (delegate_) {
        if (error)
            delegate_->bookDropDidFailWithError(*this, *error);
        else
            delegate_->bookDropDidSucceed(*this);
    }
    // On a shared drop, keep still holds the object here, so clearing self_ cannot destroy it
    // before this method ends.
    if (releaseOnCompletion_) self_.reset();
}

core::Error FVBookDrop::bookDropErrorWithMessage(const std::string& message) {
    return core::Error{ErrorDomain, 0, message};
}

#pragma once
// The return of a loaned book to whoever lent it. This program knows no return service, so
// no return object is ever made for a book; the interface is kept for the screens that ask
// for one and report its outcome. Main thread only.
#include <memory>
#include <string>

#include "platform/core/Errors.h"

class FVBook;
class FVBookDrop;

class FVBookDropDelegate {
public:
    virtual ~FVBookDropDelegate() = default;
    virtual void bookDropDidFailWithError(FVBookDrop& drop, const core::Error& error) = 0;
    virtual void bookDropDidSucceed(FVBookDrop& drop) = 0;
};

class FVBookDrop : public std::enable_shared_from_this<FVBookDrop> {
public:
    static constexpr const char* ErrorDomain = "FVBookDrop";

    // No return service: always null.
    static std::shared_ptr<FVBookDrop> bookDropForBook(const std::shared_ptr<FVBook>& book,
                                                       const std::string& loanData);
    FVBookDrop(std::shared_ptr<FVBook> book, std::string loanData);
    virtual ~FVBookDrop() = default;

    const std::shared_ptr<FVBook>& book() const { return book_; }
    const std::string& loanData() const { return loanData_; }
    // Not retained: a delegate that goes away first sets null.
    void setDelegate(FVBookDropDelegate* delegate) { delegate_ = delegate; }
    FVBookDropDelegate* delegate() const { return delegate_; }
    // Whether the drop lets go of itself once it has reported (the owner keeps it until then).
    void setReleaseOnCompletion(bool release) { releaseOnCompletion_ = release; }
    bool releaseOnCompletion() const { return releaseOnCompletion_; }
    // Keeps the drop alive until it has reported, when it releases on completion.
    void retainUntilCompletion(std::shared_ptr<FVBookDrop> self) { self_ = std::move(self); }

    // Does nothing here: there is no service to return to.
    virtual void startBookDrop() {}
    // Tells the delegate of the outcome (an error, or success without one).
    void bookDropCompletedWithError(const core::Error* error);
    static core::Error bookDropErrorWithMessage(const std::string& message);

private:
    std::shared_ptr<FVBook> book_;
    std::string loanData_;
    FVBookDropDelegate* delegate_ = nullptr;
    bool releaseOnCompletion_ = false;
    std::shared_ptr<FVBookDrop> self_;
};

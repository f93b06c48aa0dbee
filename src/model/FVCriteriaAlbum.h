#pragma once
// A transient collection: the books whose property (FVLibrary::Property) has a value, or for
// the expiration meets a comparison such as "> 0". Identifier 0; its name is the value.
#include <string>

#include "FVAlbum.h"

class FVCriteriaAlbum : public FVAlbum {
public:
    FVCriteriaAlbum(std::string bookValue, int property, int sort);

    int property() const { return property_; }
    const std::string& bookValue() const { return bookValue_; }
    void setBookValue(std::string value) { bookValue_ = std::move(value); }

private:
    int property_;
    std::string bookValue_;
};

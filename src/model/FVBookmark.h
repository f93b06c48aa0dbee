/*
 * Holds one bookmark with its name and place. The setters change the object alone; FVLibrary
 * writes the row and, on a rename, calls setName once the row has changed.
 */
#pragma once
// A named place in a book. Equal by identifier; with identifier 0 only to itself.
#include <cstddef>
#include <string>

class FVBookmark {
public:
    FVBookmark() = default;
    FVBookmark(unsigned int objectId, std::string name, std::string location, double bookPosition);

    unsigned int objectId() const { return objectId_; }
    const std::string& name() const { return name_; }
    void setName(std::string v) { name_ = std::move(v); }
    const std::string& location() const { return location_; }
    void setLocation(std::string v) { location_ = std::move(v); }
    double bookPosition() const { return bookPosition_; }
    void setBookPosition(double v) { bookPosition_ = v; }

    bool isEqual(const FVBookmark& other) const;
    std::size_t hash() const;

private:
    unsigned int objectId_ = 0;
    std::string name_;
    std::string location_;
    // A fraction of the book, or the reading position where the book's stored bookmarks already go
    // above 1.
    double bookPosition_ = 0.0;
};

inline bool operator==(const FVBookmark& a, const FVBookmark& b) { return a.isEqual(b); }

#pragma once
// A book of the library, as read from its row. Equal by identifier; with identifier 0 only
// to itself. Times are seconds since the reference date (2001-01-01 UTC), 0 for never.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

class FVBook {
public:
    // An empty book of identifier 0.
    FVBook() = default;
    FVBook(unsigned int objectId, std::string title, std::string author, std::string UUID, std::string location,
           double bookPosition, double lastAccessTime, double importTime, double expirationTime);

    unsigned int objectId() const { return objectId_; }
    void setObjectId(unsigned int id) { objectId_ = id; }
    const std::string& title() const { return title_; }
    void setTitle(std::string v) { title_ = std::move(v); }
    const std::string& author() const { return author_; }
    void setAuthor(std::string v) { author_ = std::move(v); }
    const std::string& UUID() const { return UUID_; }
    void setUUID(std::string v) { UUID_ = std::move(v); }
    // The reading screen's text for the last reading position, kept as given.
    const std::string& location() const { return location_; }
    void setLocation(std::string v) { location_ = std::move(v); }
    // The fraction of the whole book read, 0 to 1.
    double bookPosition() const { return bookPosition_; }
    void setBookPosition(double v) { bookPosition_ = v; }
    double lastAccessTime() const { return lastAccessTime_; }
    void setLastAccessTime(double v) { lastAccessTime_ = v; }
    double importTime() const { return importTime_; }
    void setImportTime(double v) { importTime_ = v; }
    double expirationTime() const { return expirationTime_; }
    void setExpirationTime(double v) { expirationTime_ = v; }
    // Set when the book was removed from the library.
    bool deleted() const { return deleted_; }
    void setDeleted(bool v) { deleted_ = v; }

    core::Date lastAccessDate() const { return core::Date{lastAccessTime_}; }
    core::Date importDate() const { return core::Date{importTime_}; }
    // nullopt for a book without expiry.
    std::optional<core::Date> expirationDate() const;

    bool isEqual(const FVBook& other) const;
    std::size_t hash() const;

    // In-memory sort order: titles without a leading article, authors surname first, both
    // lower-cased and compared by UTF-16 code units. Answers -1, 0 or 1.
    int compareTitle(const FVBook& other) const;
    int compareAuthor(const FVBook& other) const;
    std::string comparisonTitle() const { return comparisonTitleForTitle(title_); }
    std::string comparisonAuthor() const { return comparisonAuthorForAuthor(author_); }
    // "The Hobbit" -> "hobbit", "An Apple" -> "apple", "A" -> "a".
    static std::string comparisonTitleForTitle(std::string_view title);
    // "John Smith III" -> "smith iii, john", "Smith, John" -> "smith, john", "Cher" -> "cher".
    static std::string comparisonAuthorForAuthor(std::string_view author);
    // Full Unicode lower-casing, the same in every locale.
    static std::string lowercaseString(std::string_view s);
    // Plain comparison by UTF-16 code units (-1, 0, 1).
    static int compareStrings(std::string_view a, std::string_view b);

private:
    unsigned int objectId_ = 0;
    std::string title_;
    std::string author_;
    std::string UUID_;
    std::string location_;
    double bookPosition_ = 0.0;
    double lastAccessTime_ = 0.0;
    double importTime_ = 0.0;
    double expirationTime_ = 0.0;
    bool deleted_ = false;
};

inline bool operator==(const FVBook& a, const FVBook& b) { return a.isEqual(b); }

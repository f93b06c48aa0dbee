#pragma once
// A collection of books: a user collection (a row of its own) or one of the library's
// built-in collections (identifier 0). Equal by identifier; with identifier 0 only to itself.
#include <cstddef>
#include <string>

class FVAlbum {
public:
    FVAlbum() = default;
    FVAlbum(unsigned int objectId, std::string name, int sort);
    virtual ~FVAlbum() = default;

    unsigned int objectId() const { return objectId_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // A sort code of the library (FVLibrary::Sort).
    int sort() const { return sort_; }
    void setSort(int sort) { sort_ = sort; }

    bool isEqual(const FVAlbum& other) const;
    std::size_t hash() const;

private:
    unsigned int objectId_ = 0;
    std::string name_;
    int sort_ = 0;
};

inline bool operator==(const FVAlbum& a, const FVAlbum& b) { return a.isEqual(b); }

/*
 * Holds one note with its place and text. The setters change the object alone; the row is written
 * by FVLibrary, which creates and lists these objects.
 */
#pragma once
// A note on a place in a book. Equal by identifier; with identifier 0 only to itself.
#include <cstddef>
#include <string>

class FVAnnotation {
public:
    FVAnnotation() = default;
    FVAnnotation(unsigned int objectId, std::string location, std::string note, double bookPosition);

    unsigned int objectId() const { return objectId_; }
    const std::string& location() const { return location_; }
    const std::string& note() const { return note_; }
    void setNote(std::string v) { note_ = std::move(v); }
    double bookPosition() const { return bookPosition_; }
    void setBookPosition(double v) { bookPosition_ = v; }

    bool isEqual(const FVAnnotation& other) const;
    std::size_t hash() const;

private:
    unsigned int objectId_ = 0;
    std::string location_;
    std::string note_;
    // A fraction of the book, or the reading position instead where the book's stored notes
    // already go above 1.
    double bookPosition_ = 0.0;
};

inline bool operator==(const FVAnnotation& a, const FVAnnotation& b) { return a.isEqual(b); }

#pragma once
// A place to get books from: an Atom/OPDS catalog or a web page. Equal by identifier; with
// identifier 0 only to itself.
#include <cstddef>
#include <string>

class FVBookSource {
public:
    enum Type { TypeCatalog = 0, TypeWebPage = 1 };

    FVBookSource() = default;
    FVBookSource(unsigned int objectId, std::string name, std::string location, int type);

    unsigned int objectId() const { return objectId_; }
    const std::string& name() const { return name_; }
    void setName(std::string v) { name_ = std::move(v); }
    // A URL as text.
    const std::string& location() const { return location_; }
    void setLocation(std::string v) { location_ = std::move(v); }
    int type() const { return type_; }
    const std::string& icon() const { return icon_; }
    void setIcon(std::string v) { icon_ = std::move(v); }
    // When the icon was fetched, seconds since the reference date.
    double iconTime() const { return iconTime_; }
    void setIconTime(double v) { iconTime_ = v; }

    bool isEqual(const FVBookSource& other) const;
    std::size_t hash() const;

private:
    unsigned int objectId_ = 0;
    std::string name_;
    std::string location_;
    int type_ = TypeCatalog;
    std::string icon_;
    double iconTime_ = 0.0;
};

inline bool operator==(const FVBookSource& a, const FVBookSource& b) { return a.isEqual(b); }

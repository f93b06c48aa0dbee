/*
 * Turns an entry's location strings into URLs on first request and caches them, so a location may
 * be stored before the base it resolves against.
 */
#include "FVCatalogEntity.h"

#include "FVURLAdditions.h"

void FVCatalogEntity::setBaseURL(std::optional<net::URL> url) {
    // URLs already made are kept, as setURL's are.
    baseURL_ = std::move(url);
}

void FVCatalogEntity::setLocation(std::string location) {
    location_ = std::move(location);
    // Also drops a URL given through setURL, so the newest location wins.
    URL_.reset();
    URLMade_ = false;
}

std::optional<net::URL> FVCatalogEntity::resolve(const std::string& location, bool escapeSpaces) const {
    if (location.empty()) return std::nullopt;
    return escapeSpaces ? FVURLAdditions::URLWithStringEscapingSpaces(location, baseURL_)
                        : FVURLAdditions::URLWithString(location, baseURL_);
}

const std::optional<net::URL>& FVCatalogEntity::URL() const {
    if (!URLMade_) {
        URL_ = resolve(location_, true);
        // Only success is remembered: an empty or unresolvable location is tried again on the next
        // call, when a base may have been set.
        URLMade_ = URL_.has_value();
    }
    return URL_;
}

void FVCatalogEntity::setURL(std::optional<net::URL> url) {
    URL_ = std::move(url);
    // With nullopt the flag stays false, so the next URL() resolves location_ again.
    URLMade_ = URL_.has_value();
}

void FVCatalogEntity::setThumbnailLocation(std::string location) {
    thumbnailLocation_ = std::move(location);
    thumbnailURL_.reset();
    thumbnailURLMade_ = false;
}

const std::optional<net::URL>& FVCatalogEntity::thumbnailURL() const {
    if (!thumbnailURLMade_) {
        thumbnailURL_ = resolve(thumbnailLocation_, false);
        thumbnailURLMade_ = thumbnailURL_.has_value();
    }
    // Refers to the cached member, so later setter calls change what the caller holds.
    return thumbnailURL_;
}

void FVCatalogEntity::setThumbnailURL(std::optional<net::URL> url) {
    thumbnailURL_ = std::move(url);
    thumbnailURLMade_ = thumbnailURL_.has_value();
}

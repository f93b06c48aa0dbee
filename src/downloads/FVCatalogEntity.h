#pragma once
// What every item of a catalog shares: its title, the heading it is listed under, where
// it was read (the base in force there) and its address as written, with the URLs made
// from them on first use. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVCatalogLink.h"
#include "platform/net/URL.h"
#include "platform/net/URLRequest.h"

class FVCatalogEntity : public std::enable_shared_from_this<FVCatalogEntity> {
public:
    FVCatalogEntity() = default;
    virtual ~FVCatalogEntity() = default;
    FVCatalogEntity(const FVCatalogEntity&) = delete;
    FVCatalogEntity& operator=(const FVCatalogEntity&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    // The section heading under which the item is listed.
    const std::string& category() const { return category_; }
    void setCategory(std::string category) { category_ = std::move(category); }
    // The base in force where the item was read.
    const std::optional<net::URL>& baseURL() const { return baseURL_; }
    void setBaseURL(std::optional<net::URL> url);
    // The address as the feed wrote it (empty when none).
    const std::string& location() const { return location_; }
    void setLocation(std::string location);
    // The location resolved against the base (a second try writes spaces "%20"); made on
    // first use and kept until replaced or until the location or base changes.
    const std::optional<net::URL>& URL() const;
    void setURL(std::optional<net::URL> url);
    // A prepared request for addresses that are not a plain GET (the browser's forms).
    const std::optional<net::URLRequest>& request() const { return request_; }
    void setRequest(std::optional<net::URLRequest> request) { request_ = std::move(request); }
    const std::string& thumbnailLocation() const { return thumbnailLocation_; }
    void setThumbnailLocation(std::string location);
    const std::optional<net::URL>& thumbnailURL() const;
    void setThumbnailURL(std::optional<net::URL> url);

    const std::vector<std::shared_ptr<FVCatalogLink>>& links() const { return links_; }
    void addLink(std::shared_ptr<FVCatalogLink> link) { links_.push_back(std::move(link)); }

protected:
    // The location resolved against the base, nullopt for an empty location.
    std::optional<net::URL> resolve(const std::string& location, bool escapeSpaces) const;

private:
    std::string title_;
    std::string category_;
    std::optional<net::URL> baseURL_;
    std::string location_;
    mutable std::optional<net::URL> URL_;
    mutable bool URLMade_ = false;
    std::optional<net::URLRequest> request_;
    std::string thumbnailLocation_;
    mutable std::optional<net::URL> thumbnailURL_;
    mutable bool thumbnailURLMade_ = false;
    std::vector<std::shared_ptr<FVCatalogLink>> links_;
};

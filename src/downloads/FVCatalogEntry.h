#pragma once
// One entry of a feed: the unit that the download manager queues. Its UUID is the feed's
// id, else the address of its book. Main thread only.
#include <cstddef>
#include <optional>
#include <string>

#include "FVCatalogEntity.h"

class FVCatalogEntry : public FVCatalogEntity {
public:
    FVCatalogEntry() = default;

    // The id given, else the text of the entry's URL (kept once read); nullopt when the
    // entry has neither.
    const std::optional<std::string>& UUID() const;
    void setUUID(std::optional<std::string> uuid) { UUID_ = std::move(uuid); }
    const std::string& author() const { return author_; }
    void setAuthor(std::string author) { author_ = std::move(author); }
    // HTML of the entry's content or summary: markup as the feed gave it, plain text
    // escaped.
    const std::string& content() const { return content_; }
    void setContent(std::string content) { content_ = std::move(content); }
    // The entry's address leads only to a sample of the book: its feed offered no full
    // copy to download (the book itself is bought or borrowed through its links).
    bool isSample() const { return sample_; }
    void setSample(bool sample) { sample_ = sample; }
    const std::string& contentImageLocation() const { return contentImageLocation_; }
    void setContentImageLocation(std::string location);
    const std::optional<net::URL>& contentImageURL() const;
    // The address of the feed page the entry was read from; none for an address the user
    // opened (a file given to the program or dropped, the shared folder, a typed address).
    const std::optional<net::URL>& feedURL() const { return feedURL_; }
    void setFeedURL(std::optional<net::URL> url) { feedURL_ = std::move(url); }
    // Whether the entry may name local files (file: links): only when the user opened it,
    // or when its feed is itself a local file. A feed from the network may not make the
    // program read the user's files.
    bool mayFollowFileLinks() const { return !feedURL_ || feedURL_->isFileURL(); }
    // For an entry that names a local file (never downloaded: a file given to the program
    // or dropped into the shared folder), the file's own name, as the user knows it; nullopt
    // for any other entry. Messages name the file by it, never by the folder it was taken to.
    std::optional<std::string> localFileName() const;

    // Equal when both have a URL and the URLs' texts are equal: two entries without an
    // address are never equal, not even to themselves by value.
    bool isEqual(const FVCatalogEntry& other) const;
    std::size_t hash() const;
    std::string description() const;

private:
    mutable std::optional<std::string> UUID_;
    std::string author_;
    std::string content_;
    std::string contentImageLocation_;
    std::optional<net::URL> feedURL_;
    bool sample_ = false;
    mutable std::optional<net::URL> contentImageURL_;
    mutable bool contentImageURLMade_ = false;
};

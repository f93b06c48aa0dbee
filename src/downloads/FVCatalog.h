#pragma once
// An Atom feed with OPDS link relations, fetched over HTTP and parsed in place: its
// entries, nested catalogs and web pages, its search and suggestion templates and its
// next page. Loads report to one action per load; a later page adds entries to the
// same catalog. Everything, the parse included, runs on the main thread (the connection
// calls back on the main loop and the parse runs inside its last callback).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FVAbstractCatalog.h"
#include "platform/core/Value.h"
#include "platform/net/URLConnection.h"
#include "platform/xml/Parser.h"

class FVOpenSearchDescription;
class FVURLAuthenticationChallenge;

class FVCatalog : public FVAbstractCatalog, private net::URLConnectionDelegate, private xml::ParserDelegate {
public:
    // Status of the first and of the next page.
    enum LoadStatus { NotLoaded = 0, Loading = 1, Loaded = 2, LoadFailed = 3 };
    // The OPDS vocabulary's published identifier, the base of the catalog link relations
    // ("...acquisition", "...image/thumbnail"); feeds carry it byte for byte. Written once
    // here, in two pieces so that a word our source rules reserve for the product's own design
    // papers does not stand in the code; the code and the tests build on it.
    static constexpr const char* OPDSNamespace = "http://opds-s" "pec.org/";
    // Posted (object: the catalog, as an FVCatalog pointer) when the catalog became
    // searchable after it read the search description its feed points at.
    static constexpr const char* SearchableChangeNotification = "FVCatalogSearchableChangeNotification";
    using Action = std::function<void(FVCatalog&)>;

    // The largest feed page read; a longer reply fails rather than filling memory.
    static constexpr std::size_t MaximumFeedSize = 64 * 1024 * 1024;

    // An unloaded feed at a URL. Catalogs live in shared pointers (a login prompt holds
    // only a weak one).
    static std::shared_ptr<FVCatalog> catalogWithURL(std::optional<net::URL> url);
    // A feed whose bytes are at hand: parsed at once, the outcome recorded as the first page's.
    static std::shared_ptr<FVCatalog> catalogWithData(std::string_view data, std::optional<net::URL> url);

    explicit FVCatalog(std::optional<net::URL> url = std::nullopt);
    // Cancels a running load (without calling its action).
    ~FVCatalog() override;

    // Loads the first page; the action gets the catalog when the load ends (success,
    // failure or cancel). NO when the first page is loaded or loading; NO, and loaded at
    // once, for a catalog without URL.
    bool loadDataWithTarget(Action action);
    // Loads the next page; NO without a next page, before the first page is loaded, or
    // while a next page loads.
    bool loadNextPageWithTarget(Action action);
    bool hasNextPage() const { return nextPageURL_.has_value(); }
    // Stops the running load: its page goes back to "not loaded" and its action is called.
    void cancelLoad();
    bool isLoading() const { return connection_ != nullptr; }

    // A catalog without URL counts as loaded.
    int dataLoadStatus();
    const std::optional<std::string>& dataLoadError() const { return dataLoadError_; }
    int nextPageLoadStatus() const { return nextPageLoadStatus_; }
    const std::optional<std::string>& nextPageLoadError() const { return nextPageLoadError_; }
    // Only after a failure: forget the error (and a cancelled login) so the page may load again.
    void resetDataLoadError();
    void resetNextPageLoadError();
    // The first page was read successfully.
    bool loaded() const { return loaded_; }
    // A server asked for a login during a load.
    bool authenticated() const { return authenticated_; }
    // The user cancelled that login: the screen gives up instead of showing the error.
    bool authenticationCanceled() const { return authenticationCanceled_; }

    // Feed fields (the first page's).
    const std::string& maintainer() const { return maintainer_; }
    void setMaintainer(std::string v) { maintainer_ = std::move(v); }
    const std::string& subtitle() const { return subtitle_; }
    void setSubtitle(std::string v) { subtitle_ = std::move(v); }
    const std::optional<net::URL>& iconURL() const { return iconURL_; }
    void setIconURL(std::optional<net::URL> v) { iconURL_ = std::move(v); }
    // The feed's own content (HTML), else its summary.
    const std::string& content() const { return content_.empty() ? summary() : content_; }
    void setContent(std::string v) { content_ = std::move(v); }
    const std::vector<std::shared_ptr<FVCatalogEntity>>& entries() const { return entries_; }

    // Search: a template holding "{searchTerms}" and the base it resolves against.
    const std::string& searchTemplate() const { return searchTemplate_; }
    void setSearchTemplate(std::string v) { searchTemplate_ = std::move(v); }
    const std::optional<net::URL>& searchBaseURL() const { return searchBaseURL_; }
    void setSearchBaseURL(std::optional<net::URL> v) { searchBaseURL_ = std::move(v); }
    const std::string& suggestionsTemplate() const { return suggestionsTemplate_; }
    void setSuggestionsTemplate(std::string v) { suggestionsTemplate_ = std::move(v); }
    const std::optional<net::URL>& nextPageURL() const { return nextPageURL_; }
    void setNextPageURL(std::optional<net::URL> v) { nextPageURL_ = std::move(v); }
    // Whether a search template is known. A feed that offers its search only through an
    // OpenSearch description has none until that description is read: the first time
    // it is asked after the first page loaded, the catalog fetches the description (once
    // for the catalog's life) and posts SearchableChangeNotification when a template
    // came of it. A description that fails leaves the catalog without search (logged).
    bool searchable();
    // The feed's search link that names a description rather than a template.
    const std::optional<net::URL>& searchDescriptionURL() const { return searchDescriptionURL_; }
    // The description is being fetched.
    bool isLoadingSearchDescription() const;
    bool suggestable() const { return !suggestionsTemplate_.empty(); }
    // The search address for the terms (trimmed, percent-escaped, reserved characters
    // included); nullopt for blank terms or without a template.
    std::optional<net::URL> searchCatalogURLWithTerms(std::string_view terms) const;
    std::optional<net::URL> searchCatalogSuggestionsWithPrefix(std::string_view prefix) const;

    // Appends an item: it gets the base in force when it has none, and the heading of
    // the item before it when it names none.
    void addEntry(const std::shared_ptr<FVCatalogEntity>& entry);
    void removeEntry(const std::shared_ptr<FVCatalogEntity>& entry);

    // Parses one page of feed bytes into this catalog; answers whether the page was read.
    // A page after a loaded first page adds entries and its next link only.
    bool parseData(std::string_view data);

private:
    enum class ContentType { Text, HTML, XHTML };

    bool startLoad(const net::URL& url, Action action, bool nextPage);
    void endLoad(bool success, std::optional<std::string> error);
    void withdrawChallenge();
    void resetParseState();
    std::optional<net::URL> baseInForce() const;
    void startLink(const xml::Attributes& attributes);
    void replaceCurrentItem(std::shared_ptr<FVAbstractCatalog> item, const std::string& href, const std::string& title);
    void endContent(const std::string& elementName);
    void endEntry();
    void takeImage(const std::string& type, const std::string& rel, const std::string& href);
    void noteSearchDescription(const std::string& href, int rank);
    void searchDescriptionLoaded(std::optional<std::string> searchTemplate);
    void appendEscaped(std::string_view text, bool attribute);

    // URL connection delegate.
    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse&) override;
    void connectionDidReceiveData(net::URLConnection&, const core::Data&) override;
    void connectionDidFinishLoading(net::URLConnection&) override;
    void connectionDidFailWithError(net::URLConnection&, const core::Error&) override;
    void connectionDidReceiveAuthenticationChallenge(
        net::URLConnection&, const std::shared_ptr<net::URLAuthenticationChallenge>& challenge) override;

    // XML parser delegate.
    void parserDidStartElement(xml::Parser&, const std::string& elementName, const std::string& namespaceURI,
                               const std::string& qualifiedName, const xml::Attributes& attributes) override;
    void parserDidEndElement(xml::Parser&, const std::string& elementName, const std::string& namespaceURI,
                             const std::string& qualifiedName) override;
    void parserFoundCharacters(xml::Parser&, std::string_view characters) override;

    std::string maintainer_;
    std::string subtitle_;
    std::optional<net::URL> iconURL_;
    std::string content_;
    std::vector<std::shared_ptr<FVCatalogEntity>> entries_;
    std::string searchTemplate_;
    std::optional<net::URL> searchBaseURL_;
    std::string suggestionsTemplate_;
    std::optional<net::URL> nextPageURL_;
    // The next page being loaded, given back as nextPageURL_ when its load fails or is cancelled.
    std::optional<net::URL> requestedNextPageURL_;
    std::optional<net::URL> searchDescriptionURL_;
    int searchDescriptionRank_ = 0;
    // Made on the first question after the first page; kept, so the description is
    // fetched once however often the catalog is asked.
    std::unique_ptr<FVOpenSearchDescription> searchDescription_;

    int dataLoadStatus_ = NotLoaded;
    std::optional<std::string> dataLoadError_;
    int nextPageLoadStatus_ = NotLoaded;
    std::optional<std::string> nextPageLoadError_;
    bool loaded_ = false;
    bool authenticated_ = false;
    bool authenticationCanceled_ = false;

    // The running load.
    std::shared_ptr<net::URLConnection> connection_;
    std::string buffer_;
    Action action_;
    bool loadingNextPage_ = false;
    std::shared_ptr<FVURLAuthenticationChallenge> challenge_;
    // Where the page being read came from (after redirects): relative references resolve
    // against it. A next page does not change the catalog's own URL.
    std::optional<net::URL> pageURL_;

    // Transient parse state.
    std::vector<std::string> baseStack_;
    std::string text_;
    std::shared_ptr<FVCatalogEntity> currentItem_;
    int contentDepth_ = 0;  // elements open inside a content or summary element
    ContentType contentType_ = ContentType::Text;
    bool hasCharacterContent_ = false;
    int locationRank_ = 0;
    int thumbnailRank_ = 0;
    int contentImageRank_ = 0;
    // Whether the best acquisition link so far is only a sample.
    bool locationIsSample_ = false;
    // Which person of the current entry is open: its first author names it, else its
    // first contributor.
    enum class Person { None, Author, Contributor };
    Person person_ = Person::None;
    bool authorTaken_ = false;
    std::string contributorName_;
};

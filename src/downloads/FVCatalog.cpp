/*
 * Fetches an Atom feed from the web and turns it into a list of entries, page by page. A load runs
 * from startLoad through the connection callbacks, which gather bytes in buffer_, to parseData and
 * then endLoad, which sets the status and calls the caller's action. First and later pages share
 * one connection, buffer and action, so one load runs at a time. The parser callbacks fill
 * currentItem_, which starts as a book entry and may be swapped for a nested catalog or a web page
 * by a link. While loaded_ is false, the parser also takes the feed's own title, search links and
 * similar details.
 */
#include "FVCatalog.h"

#include <algorithm>

#include "FVAuthenticationManager.h"
#include "FVBookTranslator.h"
#include "FVCatalogEntry.h"
#include "FVCatalogLoginChallenge.h"
#include "FVNetwork.h"
#include "FVOpenSearchDescription.h"
#include "FVStringAdditions.h"
#include "FVURLAdditions.h"
#include "FVURLAuthenticationChallenge.h"
#include "FVWebPageCatalog.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Strings.h"

namespace {

// Must stay first: the strings below are built from it, and globals of one source file are
// initialized in order.
const std::string kOPDSNamespace = FVCatalog::OPDSNamespace;
const std::string kOPDSImage = kOPDSNamespace + "image";
const std::string kOPDSImageThumbnail = kOPDSNamespace + "image/thumbnail";
const std::string kOPDSThumbnail = kOPDSNamespace + "thumbnail";
const std::string kOPDSCover = kOPDSNamespace + "cover";
// Also a prefix of the sample relation, so a prefix test against it covers samples too.
const std::string kOPDSAcquisition = kOPDSNamespace + "acquisition";
const std::string kOPDSSample = kOPDSNamespace + "acquisition/sample";
constexpr const char* kSearchTerms = "{searchTerms}";

std::string trimmed(std::string_view s) { return FVStringAdditions::stringByTrimmingWhitespace(s); }

// Empty text counts as blank.
bool isBlank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// A missing attribute and an empty one give the same empty result.
std::string attribute(const xml::Attributes& attributes, std::string_view name) {
    return attributes.value(name).value_or(std::string());
}

// Ranks of an image link as a thumbnail and as a cover: a relation that names the role
// wins, then PNG over JPEG over GIF; 0 is never taken.
int imageRank(const std::string& type, const std::string& rel, bool cover) {
    // A named role shuts the link out of the other role: a PNG related as a thumbnail ranks 4 as
    // thumbnail and 0 as cover, while a PNG with no relation ranks 3 as both.
    if (rel == kOPDSImageThumbnail || rel == kOPDSThumbnail) return cover ? 0 : 4;
    if (rel == kOPDSImage || rel == kOPDSCover) return cover ? 4 : 0;
    if (core::hasSuffix(type, "/png")) return 3;
    if (core::hasSuffix(type, "/jpeg")) return 2;
    if (core::hasSuffix(type, "/gif")) return 1;
    return 0;
}

// A relation that makes a link an image whatever its type says (many catalogs give
// their covers no type at all).
bool isImageRelation(const std::string& rel) {
    return rel == kOPDSImage || rel == kOPDSImageThumbnail || rel == kOPDSCover || rel == kOPDSThumbnail;
}

// Atom's media type, with or without parameters ("...;profile=opds-catalog;kind=navigation").
bool isAtomType(const std::string& type) { return core::hasPrefix(type, "application/atom+xml"); }

// HTML elements that have no end tag: writing one ("</br>") would make a second break.
bool isVoidElement(const std::string& name) {
    static const char* const names[] = {"area", "base", "br",   "col",   "embed", "hr",    "img",
                                        "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

// The content's kind from Atom's type attribute ("text" when absent).
template <class ContentType>
ContentType contentTypeOf(const std::string& type) {
    // Case and outer spaces do not matter, so " HTML " is HTML; an unlisted type such as
    // "text/plain" falls through to Text.
    const std::string t = core::toLower(trimmed(type));
    if (t == "html" || t == "text/html") return ContentType::HTML;
    if (t == "xhtml" || t == "application/xhtml+xml") return ContentType::XHTML;
    return ContentType::Text;
}

std::string fill(const std::string& pattern, std::initializer_list<std::string> values) {
    return core::fillPlaceholders(pattern, values);
}

}  // namespace

// Nothing is fetched here; loadDataWithTarget starts the request.
std::shared_ptr<FVCatalog> FVCatalog::catalogWithURL(std::optional<net::URL> url) {
    return std::make_shared<FVCatalog>(std::move(url));
}

// Parses data already in memory before returning, with no connection and no action; the caller
// reads the outcome from the status.
std::shared_ptr<FVCatalog> FVCatalog::catalogWithData(std::string_view data, std::optional<net::URL> url) {
    auto catalog = std::make_shared<FVCatalog>(std::move(url));
    catalog->pageURL_ = catalog->URL();
    const bool ok = catalog->parseData(data);
    catalog->pageURL_.reset();
    catalog->dataLoadStatus_ = ok ? Loaded : LoadFailed;
    if (!ok) catalog->dataLoadError_ = core::L("Error reading catalog data. Please try again later.");
    // Set only after the parse: the parser takes loaded_ as the sign of a later page and would
    // skip the feed's title and search links.
    catalog->loaded_ = ok;
    return catalog;
}

FVCatalog::FVCatalog(std::optional<net::URL> url) : FVAbstractCatalog(std::move(url)) {}

// The delegate goes first, so that cancelling cannot call back into an object that is being
// destroyed. The action is not called from here.
FVCatalog::~FVCatalog() {
    if (connection_) {
        connection_->setDelegate(nullptr);
        connection_->cancel();
    }
    withdrawChallenge();
}

// --- loading ---------------------------------------------------------------------------

bool FVCatalog::loadDataWithTarget(Action action) {
    // On false the action is dropped uncalled. A failed load does not stop a new one, since
    // loaded_ is still false then.
    if (loaded_ || dataLoadStatus_ == Loading) return false;
    const auto& url = URL();
    // Without an address there is nothing to fetch, so the catalog counts as loaded at once, and
    // the result is false because no action will follow.
    if (!url) {
        dataLoadStatus_ = Loaded;
        dataLoadError_.reset();
        loaded_ = true;
        return false;
    }
    return startLoad(*url, std::move(action), false);
}

bool FVCatalog::loadNextPageWithTarget(Action action) {
    // Needs a finished first page, and no other load, because the connection, buffer and parse
    // state are shared.
    if (!nextPageURL_ || !loaded_ || nextPageLoadStatus_ == Loading || connection_) return false;
    net::URL url = *nextPageURL_;
    // The page read names the next one; a page that fails gives its own link back (below).
    nextPageURL_.reset();
    // Remembered so that endLoad or cancelLoad can restore the link after a failure or a cancel.
    requestedNextPageURL_ = url;
    return startLoad(url, std::move(action), true);
}

// Common start of both kinds of load. When no connection can be made it still returns true, but
// endLoad has then already run the action, so callers must be ready for the action before this
// returns.
bool FVCatalog::startLoad(const net::URL& url, Action action, bool nextPage) {
    action_ = std::move(action);
    loadingNextPage_ = nextPage;
    dataLoadError_.reset();
    buffer_.clear();
    // Links and bases resolve against the requested address until the response names the final
    // one.
    pageURL_ = url;
    if (nextPage) {
        nextPageLoadError_.reset();
        nextPageLoadStatus_ = Loading;
    } else {
        dataLoadStatus_ = Loading;
    }
    auto request = FVNetwork::defaultNetwork().requestWithURL(url, net::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    if (request && url.isHTTP()) connection_ = net::URLConnection::connectionWithRequest(*request, this);
    if (!connection_) {
        // Only web addresses are fetched: a feed never reads local files.
        endLoad(false, fill(core::L("Unable to initialize connection to catalog: %@"), {url.absoluteString()}));
    }
    return true;
}

// Common end of a load, good or bad. The connection, buffer and page address are cleared before
// the action runs, so the action may itself start the next page, which is refused while
// connection_ is set.
void FVCatalog::endLoad(bool success, std::optional<std::string> error) {
    if (connection_) connection_->setDelegate(nullptr);
    connection_.reset();
    challenge_.reset();
    buffer_.clear();
    // Clearing alone would keep the memory of a large feed for as long as the catalog lives.
    buffer_.shrink_to_fit();
    pageURL_.reset();
    // A next page has its own status and error: when it fails, loaded_ and the first page's status
    // stay as they are, and the entries already read remain usable.
    if (loadingNextPage_) {
        nextPageLoadStatus_ = success ? Loaded : LoadFailed;
        nextPageLoadError_ = success ? std::nullopt : std::move(error);
        // A page that failed can be asked for again.
        if (!success && !nextPageURL_) nextPageURL_ = requestedNextPageURL_;
        requestedNextPageURL_.reset();
    } else {
        dataLoadStatus_ = success ? Loaded : LoadFailed;
        dataLoadError_ = success ? std::nullopt : std::move(error);
        loaded_ = success;
    }
    loadingNextPage_ = false;
    // The action may drop the last other owner of the catalog.
    auto keep = weak_from_this().lock();
    // Called through a copy, because the action may start another load, which assigns action_
    // while the old function is still running.
    Action action = action_;
    if (action) action(*this);
}

// Does nothing without a running connection. Otherwise the action is called here too, and it can
// tell a cancel from a failure by the status, which is NotLoaded instead of LoadFailed.
void FVCatalog::cancelLoad() {
    if (!connection_) return;
    connection_->setDelegate(nullptr);
    connection_->cancel();
    connection_.reset();
    withdrawChallenge();
    buffer_.clear();
    buffer_.shrink_to_fit();
    pageURL_.reset();
    // A cancelled next page gets its link back, so loadNextPageWithTarget can ask for it again;
    // the first page's state is left alone.
    if (loadingNextPage_) {
        nextPageLoadStatus_ = NotLoaded;
        if (!nextPageURL_) nextPageURL_ = requestedNextPageURL_;
        requestedNextPageURL_.reset();
    } else {
        dataLoadStatus_ = NotLoaded;
    }
    loadingNextPage_ = false;
    auto keep = weak_from_this().lock();
    Action action = action_;
    if (action) action(*this);
}

// Takes back a login prompt that is still waiting; an answered one is just let go.
void FVCatalog::withdrawChallenge() {
    if (!challenge_) return;
    // Moved out of the member before the manager is called, so a call back into the catalog finds
    // no challenge left to withdraw.
    auto challenge = std::move(challenge_);
    challenge_.reset();
    // A prompt for a load that is gone would ask for nothing.
    if (challenge->challenge() && !challenge->challenge()->isAnswered())
        FVAuthenticationManager::sharedManager().cancelChallenge(challenge);
}

// More than a getter: a catalog without a URL is settled as loaded when asked, in the same way as
// in loadDataWithTarget.
int FVCatalog::dataLoadStatus() {
    if (!URL() && dataLoadStatus_ != Loaded) {
        dataLoadStatus_ = Loaded;
        dataLoadError_.reset();
        loaded_ = true;
    }
    return dataLoadStatus_;
}

// Turns a failed load back into one not yet tried, and forgets that the user declined to log in.
// Other states are left alone, so a running or finished load cannot be disturbed.
void FVCatalog::resetDataLoadError() {
    if (dataLoadStatus_ != LoadFailed) return;
    dataLoadError_.reset();
    authenticationCanceled_ = false;
    dataLoadStatus_ = NotLoaded;
}

// The link itself needs no repair here, as endLoad has already put it back.
void FVCatalog::resetNextPageLoadError() {
    if (nextPageLoadStatus_ != LoadFailed) return;
    nextPageLoadError_.reset();
    nextPageLoadStatus_ = NotLoaded;
}

void FVCatalog::connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) {
    const int status = response.statusCode();
    if (status >= 300 && status < 400) {
        // The connection follows redirects between web addresses; one that arrives here
        // points somewhere a feed may not be read from (another scheme, or nowhere).
        auto connection = std::move(connection_);
        // The local pointer keeps the connection alive until this method returns, since the call
        // in progress comes from it, while endLoad already finds connection_ empty.
        connection->cancel();
        endLoad(false, core::L("The catalog moved to an address that cannot be loaded."));
        return;
    }
    // After redirects the first page's final address becomes the catalog's own, so relative links
    // resolve from where the feed really is. A later page changes pageURL_ alone, or the catalog
    // would take on the address of its second page.
    if (!loadingNextPage_) setURL(response.url());
    pageURL_ = response.url();
}

void FVCatalog::connectionDidReceiveData(net::URLConnection&, const core::Data& data) {
    // Tested before appending, so the buffer never grows past the limit; a feed of exactly
    // MaximumFeedSize bytes still passes.
    if (buffer_.size() + data.size() > MaximumFeedSize) {
        auto connection = std::move(connection_);
        connection->cancel();
        endLoad(false, core::L("The catalog is too large to read."));
        return;
    }
    buffer_.append(reinterpret_cast<const char*>(data.data()), data.size());
}

void FVCatalog::connectionDidFinishLoading(net::URLConnection&) {
    // The parser works on a view of the text, so the bytes stay in this local string for the whole
    // parse.
    std::string data = std::move(buffer_);
    buffer_.clear();
    // Must come before endLoad, which sets loaded_ and clears pageURL_: the parser needs the first
    // to recognize a first page and the second to resolve links.
    const bool ok = parseData(data);
    endLoad(ok, ok ? std::nullopt
                   : std::optional<std::string>(core::L("Error reading catalog data. Please try again later.")));
}

void FVCatalog::connectionDidFailWithError(net::URLConnection&, const core::Error& error) {
    endLoad(false, error.description);
}

void FVCatalog::connectionDidReceiveAuthenticationChallenge(
    net::URLConnection&, const std::shared_ptr<net::URLAuthenticationChallenge>& challenge) {
    // Records that the server asked for a login, whatever the user then answers.
    authenticated_ = true;
    // Weak, because the prompt may outlive the catalog and must neither keep it alive nor touch it
    // once it is gone.
    std::weak_ptr<FVCatalogEntity> weak = weak_from_this();
    // The refused connection may fail before the prompt's cancel action runs; the screen that
    // reads the failure must already know that the user declined.
    auto declined = [weak] {
        if (auto self = std::static_pointer_cast<FVCatalog>(weak.lock())) self->authenticationCanceled_ = true;
    };
    auto prompt = FVCatalogLoginChallenge::challengeFor(challenge, core::L("Secure Catalog"), false, declined);
    prompt->setCancelAction([declined](FVAuthenticationChallenge&) { declined(); });
    // Stored before the prompt is handed over, so that cancelLoad and the destructor can find it
    // to withdraw it.
    challenge_ = prompt;
    FVAuthenticationManager::sharedManager().authenticateChallenge(prompt);
}

// --- search ------------------------------------------------------------------------------

namespace {

// Puts the escaped terms in place of each placeholder. For "/find?q={searchTerms}&t={searchTerms}"
// and "whale" the first match is at 8, the 13-character key moves from to 21, the second match is
// at 24, and the result is "/find?q=whale&t=whale".
std::optional<net::URL> fillTemplate(const std::string& pattern, std::string_view terms,
                                     const std::optional<net::URL>& base) {
    const std::string words = trimmed(terms);
    // Terms of nothing but white space count as empty and give no address.
    if (pattern.empty() || words.empty()) return std::nullopt;
    const std::string escaped = FVURLAdditions::stringByAddingPercentEscapes(words);
    std::string text;
    std::size_t from = 0;
    const std::string key = kSearchTerms;
    for (std::size_t at = pattern.find(key); at != std::string::npos; at = pattern.find(key, from)) {
        // The search goes on in the pattern and not in the result, so terms that contain the
        // placeholder themselves are not expanded again.
        text.append(pattern, from, at - from);
        text += escaped;
        from = at + key.size();
    }
    text.append(pattern, from, std::string::npos);
    return FVURLAdditions::URLWithString(text, base);
}

}  // namespace

// Asking can start work: when the feed only pointed at a description, the first call creates its
// loader and answers false, and SearchableChangeNotification tells when the answer has changed.
// The loader is kept afterwards, so the description is requested once, even if it yields nothing.
bool FVCatalog::searchable() {
    if (!searchTemplate_.empty()) return true;
    if (loaded_ && searchDescriptionURL_ && !searchDescription_) {
        // Owned by the catalog, so the completion never outlives it.
        searchDescription_ = std::make_unique<FVOpenSearchDescription>(
            *searchDescriptionURL_,
            [this](std::optional<std::string> searchTemplate) { searchDescriptionLoaded(std::move(searchTemplate)); });
    }
    return false;
}

bool FVCatalog::isLoadingSearchDescription() const { return searchDescription_ && searchDescription_->isLoading(); }

void FVCatalog::searchDescriptionLoaded(std::optional<std::string> searchTemplate) {
    // A template that is already there wins over the description's, and no notification is posted
    // then.
    if (!searchTemplate || !searchTemplate_.empty()) return;
    // The template is absolute: the search base stays the feed's, for its suggestions.
    searchTemplate_ = std::move(*searchTemplate);
    // An observer may drop the last other owner of the catalog.
    auto keep = weak_from_this().lock();
    // The catalog's address is the notification's object, by which observers can tell catalogs
    // apart.
    core::NotificationCenter::defaultCenter().post(SearchableChangeNotification,
                                                   core::NotificationObject(static_cast<const void*>(this)));
}

std::optional<net::URL> FVCatalog::searchCatalogURLWithTerms(std::string_view terms) const {
    return fillTemplate(searchTemplate_, terms, searchBaseURL_);
}

std::optional<net::URL> FVCatalog::searchCatalogSuggestionsWithPrefix(std::string_view prefix) const {
    return fillTemplate(suggestionsTemplate_, prefix, searchBaseURL_);
}

// --- entries ----------------------------------------------------------------------------------

void FVCatalog::addEntry(const std::shared_ptr<FVCatalogEntity>& entry) {
    if (!entry) return;
    // An item made by replaceCurrentItem already has the base of its link, which must not be
    // overwritten by the entry's.
    if (!entry->baseURL()) entry->setBaseURL(baseInForce());
    // Where the page came from, whatever base it names: it decides whether the entry may
    // name local files.
    if (auto* catalogEntry = dynamic_cast<FVCatalogEntry*>(entry.get()))
        catalogEntry->setFeedURL(pageURL_ ? pageURL_ : URL());
    // A heading holds until the next one: after an entry in "Fiction", one without a category
    // becomes "Fiction" too. An empty list gives nothing to inherit.
    if (entry->category().empty() && !entries_.empty()) entry->setCategory(entries_.back()->category());
    entries_.push_back(entry);
}

void FVCatalog::removeEntry(const std::shared_ptr<FVCatalogEntity>& entry) {
    // Compares pointers: an entry that was added twice goes twice, and a different object with the
    // same contents stays.
    entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
}

// --- parsing ----------------------------------------------------------------------------------

bool FVCatalog::parseData(std::string_view data) {
    bool ok = false;
    try {
        xml::Parser parser(data);
        parser.setDelegate(this);
        // The handlers compare element names without a prefix and take the namespace separately,
        // which depends on this setting.
        parser.setShouldProcessNamespaces(true);
        ok = parser.parse();
        if (!ok) core::log("Catalog " + (URL() ? URL()->absoluteString() : std::string("(no address)")) + ": " +
                           parser.errorDescription());
    } catch (const std::exception& e) {
        // An exception becomes a failed parse, so the caller can still end the load and call its
        // action.
        core::log(std::string("Catalog parse failed: ") + e.what());
        ok = false;
    }
    // Needed on failure above all: a document that breaks off leaves open bases, a half-built item
    // and a content depth that would spoil the next page.
    resetParseState();
    return ok;
}

// Clears what belongs to one run of the parser. Results such as the entries, the next page's link
// and the search settings stay.
void FVCatalog::resetParseState() {
    baseStack_.clear();
    text_.clear();
    text_.shrink_to_fit();
    currentItem_.reset();
    contentDepth_ = 0;
    contentType_ = ContentType::Text;
    hasCharacterContent_ = false;
    locationRank_ = 0;
    thumbnailRank_ = 0;
    contentImageRank_ = 0;
    locationIsSample_ = false;
    person_ = Person::None;
    authorTaken_ = false;
    contributorName_.clear();
}

std::optional<net::URL> FVCatalog::baseInForce() const {
    // The document's address: where this page was read from, else the catalog's own.
    std::optional<net::URL> document = pageURL_ ? pageURL_ : URL();
    // Runs from the innermost element outward and stops at the first base that is not empty. With
    // "en/", "" and "books/" on the stack, "books/" is resolved against the document and "en/" is
    // ignored.
    for (auto it = baseStack_.rbegin(); it != baseStack_.rend(); ++it) {
        if (it->empty()) continue;
        // A relative xml:base resolves against the document, never against an outer one.
        if (auto base = FVURLAdditions::URLWithStringEscapingSpaces(*it, document ? document : baseURL())) return base;
        // When the innermost base cannot be made into a URL, the document's address serves, not an
        // outer base.
        break;
    }
    return document;
}

// Quotes are escaped just in attribute values, where they would end the value early.
void FVCatalog::appendEscaped(std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
            case '&': text_ += "&amp;"; break;
            case '<': text_ += "&lt;"; break;
            case '>': text_ += "&gt;"; break;
            case '"':
                if (attribute) {
                    text_ += "&quot;";
                    break;
                }
                [[fallthrough]];
            default:
                text_ += c;
        }
    }
}

void FVCatalog::parserDidStartElement(xml::Parser&, const std::string& elementName, const std::string& namespaceURI,
                                      const std::string&, const xml::Attributes& attributes) {
    // The depth is 0 outside content, 1 directly in it and one more for each nested element. A
    // content holding a div with a p goes 1, 2, 3; the ends of p and div bring it back to 1, and
    // the content's own end then calls endContent. Nested elements push no base, and their ends
    // pop none.
    if (contentDepth_ > 0) {
        // Markup inside content is written back as text, every value escaped.
        ++contentDepth_;
        text_ += '<';
        text_ += elementName;
        // Each nested element that has a namespace declares it itself, so the written name needs
        // no prefix.
        if (!namespaceURI.empty()) {
            text_ += " xmlns=\"";
            appendEscaped(namespaceURI, true);
            text_ += '"';
        }
        for (const auto& a : attributes.all()) {
            text_ += ' ';
            text_ += a.qualifiedName();
            text_ += "=\"";
            appendEscaped(a.value, true);
            text_ += '"';
        }
        text_ += '>';
        return;
    }

    std::string base = attribute(attributes, "xml:base");
    if (base.empty()) base = attribute(attributes, "base");
    // Pushed even when empty, because parserDidEndElement pops one base for each element.
    baseStack_.push_back(std::move(base));

    if (elementName == "entry") {
        // Starts as a book; a link to a feed or web page may still replace it before the entry
        // ends.
        currentItem_ = std::make_shared<FVCatalogEntry>();
    } else if (elementName == "content" || elementName == "summary") {
        contentDepth_ = 1;
        contentType_ = contentTypeOf<ContentType>(attribute(attributes, "type"));
        hasCharacterContent_ = false;
    } else if (currentItem_ && (elementName == "author" || elementName == "contributor")) {
        // Noted only inside an entry, so the feed's own author is not given to a book. The name
        // element nested here reads this to know whose name it holds.
        person_ = elementName == "author" ? Person::Author : Person::Contributor;
    } else if (elementName == "category") {
        const std::string label = attribute(attributes, "label");
        // Other categories are passed over: a label becomes the heading only when its scheme ends
        // in "header".
        if (currentItem_ && !label.empty() && core::hasSuffix(attribute(attributes, "scheme"), "header"))
            currentItem_->setCategory(trimmed(label));
    } else if (elementName == "link") {
        startLink(attributes);
    }
}

void FVCatalog::startLink(const xml::Attributes& attributes) {
    auto optional = [&](std::string_view name) { return attributes.value(name); };
    auto link = std::make_shared<FVCatalogLink>(optional("rel"), optional("type"), optional("title"), optional("href"));
    // From here on a missing attribute counts as an empty one; the link object above received the
    // optional values.
    const std::string rel = link->rel().value_or("");
    const std::string type = link->type().value_or("");
    const std::string title = link->title().value_or("");
    const std::string href = link->href().value_or("");
    // Loans, purchases, samples and plain downloads: addresses that start something, so
    // none of them is ever opened as a feed, whatever type it names.
    const bool acquisition = core::hasPrefix(rel, kOPDSAcquisition);

    if (currentItem_) {
        // Recorded before any test, so links that are not used below are still in the item's list.
        currentItem_->addLink(link);
        // The better of two clues: a link whose type says nothing useful can still count as a book
        // by its path.
        const int level = std::max(FVBookTranslator::supportLevelForBookMIMEType(type),
                                   FVBookTranslator::supportLevelForBookPath(href));
        if (level > 0) {
            // An acquisition link: a full copy always wins over a sample, then the
            // best-supported format, the first of equals.
            if (currentItem_->title().empty()) currentItem_->setTitle(title);
            const bool sample = rel == kOPDSSample;
            // Say a sample of level 3 comes first and is taken. A full copy of level 1 then
            // replaces it, a full copy of level 2 replaces that, and neither another full copy of
            // level 2 nor a sample of level 3 changes the choice.
            const bool better = locationRank_ == 0 || (locationIsSample_ && !sample) ||
                                (locationIsSample_ == sample && level > locationRank_);
            if (better && !href.empty()) {
                currentItem_->setLocation(href);
                locationRank_ = level;
                locationIsSample_ = sample;
            }
            // Leaves even when the link lost or had no address, so a book link is not also tried
            // as an image or a feed.
            return;
        }
        if (acquisition) return;
        if (isImageRelation(rel) && !href.empty()) {
            takeImage(type, rel, href);
            return;
        }
    }

    // Links of the feed itself may lack a type, but inside an entry an untyped link is not
    // followed as a feed.
    if (isAtomType(type) || (!currentItem_ && type.empty())) {
        if (!currentItem_) {
            // Paging in Atom names no type, or Atom's; other kinds of feed-level links are
            // no next page even when their relation says so.
            if (rel == "next" && !href.empty()) {
                // Resolved at once, because the bases on the stack are gone when the next page is
                // asked for.
                if (auto next = FVURLAdditions::URLWithStringEscapingSpaces(href, baseInForce())) nextPageURL_ = next;
            }
            // Search settings come from the first page; later pages leave them as they are.
            if (!loaded_ && rel == "search" && !href.empty()) {
                // With the placeholder in its address the link is the search template itself;
                // without it, it can only lead to a description.
                if (isAtomType(type) && href.find(kSearchTerms) != std::string::npos) {
                    searchTemplate_ = href;
                    // Kept beside the raw template, which is resolved when a search is made, long
                    // after the parse has dropped its bases.
                    searchBaseURL_ = baseInForce();
                } else {
                    // Catalogs that type their description link as Atom, or not at all,
                    // still point at a description.
                    noteSearchDescription(href, 1);
                }
            }
        } else if (rel.empty() || core::hasPrefix(rel, kOPDSNamespace) || rel == "subsection" || rel == "start") {
            // The entry leads to another feed. A further link of this kind replaces the item
            // again, so the last one decides where it leads.
            replaceCurrentItem(std::make_shared<FVCatalog>(), href, title);
        }
    } else if (core::hasPrefix(type, "application/opensearchdescription+xml")) {
        // Rank 2 lets this link take over from one noted above with rank 1, in whichever order
        // they come.
        if (!currentItem_ && !loaded_ && rel == "search" && !href.empty()) noteSearchDescription(href, 2);
    } else if (type == "application/x-suggestions+json") {
        if (!currentItem_ && !loaded_ && core::hasSuffix(rel, "-search-suggestions") &&
            href.find(kSearchTerms) != std::string::npos)
            suggestionsTemplate_ = href;
    } else if (currentItem_ && rel.empty() && (type == "application/xhtml+xml" || type == "text/html")) {
        // Only without a relation: an HTML link marked "alternate", for instance, leaves the book
        // a book.
        replaceCurrentItem(std::make_shared<FVWebPageCatalog>(), href, title);
    } else if (currentItem_ && core::hasPrefix(type, "image/") && !href.empty()) {
        // Images known by their type alone end up here; those with an image relation were taken
        // earlier.
        takeImage(type, rel, href);
    }
}

void FVCatalog::takeImage(const std::string& type, const std::string& rel, const std::string& href) {
    // The two roles are ranked apart. A JPEG without a relation scores 2 and 2 and fills both. A
    // link related as the cover then scores 0 and 4 and changes the cover alone. A PNG without a
    // relation scores 3 and 3 and changes the thumbnail alone. Equal ranks keep the first image.
    const int thumbnail = imageRank(type, rel, false);
    if (thumbnail > thumbnailRank_) {
        currentItem_->setThumbnailLocation(href);
        thumbnailRank_ = thumbnail;
    }
    // Items that are no longer books have a thumbnail but no cover.
    if (auto* entry = dynamic_cast<FVCatalogEntry*>(currentItem_.get())) {
        const int cover = imageRank(type, rel, true);
        if (cover > contentImageRank_) {
            entry->setContentImageLocation(href);
            contentImageRank_ = cover;
        }
    }
}

void FVCatalog::noteSearchDescription(const std::string& href, int rank) {
    // A link typed as a description beats one that only may be one; the first of equals.
    if (rank <= searchDescriptionRank_) return;
    if (auto url = FVURLAdditions::URLWithStringEscapingSpaces(href, baseInForce())) {
        searchDescriptionURL_ = std::move(url);
        // Raised only when the address could be resolved, so an unusable link does not block a
        // later one.
        searchDescriptionRank_ = rank;
    }
}

void FVCatalog::replaceCurrentItem(std::shared_ptr<FVAbstractCatalog> item, const std::string& href,
                                   const std::string& title) {
    item->setLocation(href);
    // Fixed while the link's own base is still on the stack; at the entry's end that base would be
    // lost.
    item->setBaseURL(baseInForce());
    // The link's title is preferred, but a title element that comes later in the entry still
    // overrides it.
    item->setTitle(title.empty() ? currentItem_->title() : title);
    item->setThumbnailLocation(currentItem_->thumbnailLocation());
    item->setCategory(currentItem_->category());
    std::string content;
    if (auto* entry = dynamic_cast<FVCatalogEntry*>(currentItem_.get()))
        content = entry->content();
    else if (auto* catalog = dynamic_cast<FVCatalog*>(currentItem_.get()))
        content = catalog->content();
    // Plain text serves as the summary; markup does not.
    if (!content.empty() && !core::hasPrefix(trimmed(content), "<")) item->setSummary(content);
    // Last, since the lines above read the old item's values.
    currentItem_ = std::move(item);
}

void FVCatalog::parserFoundCharacters(xml::Parser&, std::string_view characters) {
    // Drops the line breaks and indentation between elements. Once there is text, blanks are kept,
    // as they may separate words.
    if (text_.empty() && isBlank(characters)) return;
    if (text_.capacity() < 50) text_.reserve(50);
    if (contentDepth_ > 0) {
        // Tells real text from content that holds nothing but elements; endContent asks for it
        // before taking the feed's content.
        if (!isBlank(characters)) hasCharacterContent_ = true;
        // HTML content arrives as markup already; text and XHTML text stay text.
        if (contentType_ == ContentType::HTML)
            text_.append(characters);
        else
            appendEscaped(characters, false);
        return;
    }
    text_.append(characters);
}

void FVCatalog::parserDidEndElement(xml::Parser&, const std::string& elementName, const std::string&,
                                    const std::string&) {
    // The end of an element nested in content. It returns before the clearing at the bottom, so
    // the text gathered so far survives.
    if (contentDepth_ > 1) {
        --contentDepth_;
        if (!isVoidElement(elementName)) {
            text_ += "</";
            text_ += elementName;
            text_ += '>';
        }
        return;
    }

    const bool firstPage = !loaded_;
    // Null once the item has been replaced, so names and identifiers are then ignored.
    auto* entry = dynamic_cast<FVCatalogEntry*>(currentItem_.get());
    if (contentDepth_ == 1) {
        endContent(elementName);
    } else if (elementName == "title") {
        const std::string value = trimmed(text_);
        if (!currentItem_) {
            // A title the catalog already has, for example from the feed that listed it, is not
            // replaced.
            if (firstPage && !value.empty() && title().empty()) setTitle(value);
        } else if (!value.empty()) {
            currentItem_->setTitle(value);
        }
    } else if (elementName == "name") {
        // The first author is the author: later ones are co-authors, and contributors
        // (editors, narrators, translators) name the book only when no author does.
        const std::string value = trimmed(text_);
        if (entry && !value.empty()) {
            if (person_ == Person::Author && !authorTaken_) {
                entry->setAuthor(value);
                authorTaken_ = true;
            } else if (person_ == Person::Contributor && contributorName_.empty()) {
                // Held back until the entry ends, because an author may still follow.
                contributorName_ = value;
            }
        }
    } else if (elementName == "subtitle" || elementName == "icon" || elementName == "email") {
        const std::string value = trimmed(text_);
        // These describe the feed, so they are taken outside entries and from the first page only.
        if (!currentItem_ && firstPage && !value.empty()) {
            if (elementName == "subtitle")
                subtitle_ = value;
            else if (elementName == "icon")
                iconURL_ = FVURLAdditions::URLWithStringEscapingSpaces(value, baseInForce());
            else
                maintainer_ = value;
        }
    } else if (elementName == "id") {
        if (entry && !trimmed(text_).empty()) entry->setUUID(trimmed(text_));
    } else if (elementName == "author" || elementName == "contributor") {
        person_ = Person::None;
    } else if (elementName == "entry") {
        endEntry();
    }
    text_.clear();
    // Popped after the branches above, since endEntry and the icon still resolve against this
    // element's base.
    if (!baseStack_.empty()) baseStack_.pop_back();
}

// Completes the item and adds it to the list, then clears the choices made for it, so that the
// ranks of one entry do not keep out the links of the next.
void FVCatalog::endEntry() {
    if (auto* entry = dynamic_cast<FVCatalogEntry*>(currentItem_.get())) {
        // An entry with an editor listed before its author gets the author; with the editor alone,
        // it gets the editor.
        if (!authorTaken_ && !contributorName_.empty()) entry->setAuthor(contributorName_);
        entry->setSample(!entry->location().empty() && locationIsSample_);
    }
    // An item without a title is dropped, as it would have nothing to show.
    if (currentItem_ && !currentItem_->title().empty()) addEntry(currentItem_);
    currentItem_.reset();
    locationRank_ = 0;
    thumbnailRank_ = 0;
    contentImageRank_ = 0;
    locationIsSample_ = false;
    person_ = Person::None;
    authorTaken_ = false;
    contributorName_.clear();
}

void FVCatalog::endContent(const std::string& elementName) {
    // Back to 0, so the elements that follow are read as part of the feed again.
    contentDepth_ = 0;
    const std::string value = trimmed(text_);
    if (auto* entry = dynamic_cast<FVCatalogEntry*>(currentItem_.get())) {
        entry->setContent(value);
    } else if (auto* item = dynamic_cast<FVAbstractCatalog*>(currentItem_.get())) {
        // Reached when a link replaced the item before its content came; content that came earlier
        // was handed over by replaceCurrentItem.
        item->setSummary(value);
    } else if (!currentItem_ && elementName == "content" && hasCharacterContent_ && !loaded_ && content_.empty()) {
        // Outside entries the first content with real text on the first page is kept; a summary
        // there is not.
        content_ = value;
    }
    hasCharacterContent_ = false;
}

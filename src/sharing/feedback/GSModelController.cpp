/*
 * Turns a list's address template into one load at a time and hands the parsed page to the
 * delegate. The find methods cancel a running load, raise lastPage through pagedURLString and call
 * load; the connection callbacks then gather bytes until process parses them. A "data" array goes
 * to the array callback and other replies to the dictionary callback, while a failed load gives
 * the array callback nullopt. The subclasses supply the templates from their ids.
 */
#include "GSModelController.h"

#include <glib.h>

#include "FolivoDefaults.h"
#include "json/CJSONDeserializer.h"
#include "oauth/OARequestParameter.h"
#include "platform/core/Errors.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Application.h"

namespace {

// Trailing slashes are dropped because the paths joined to the host address begin with one. A
// value that is missing or not text gives an empty string.
std::string setting(const char* key) {
    const core::Value value = FolivoDefaults::sharedDefaults().objectForKey(key);
    std::string text = value.isString() ? value.string() : std::string();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

GSModelController::GSModelController() = default;

GSModelController::~GSModelController() {
    // The connection has this object as its delegate, so it is detached before the cancel and
    // cannot call into a destroyed object.
    if (connection_) {
        connection_->setDelegate(nullptr);
        connection_->cancel();
    }
}

std::string GSModelController::RESTAddress() { return setting(RESTAddressKey); }
std::string GSModelController::webAddress() { return setting(WebAddressKey); }

std::optional<std::string> GSModelController::URLStringWithQuery(const std::string& query) const {
    auto base = URLString();
    if (!base) return std::nullopt;
    return *base + "&q=" + query;
}

// Counts pages asked for: from lastPage 0 the mark becomes "&page=1&limit=30", then
// "&page=2&limit=30". A template without the mark comes back unchanged, though lastPage still
// grows.
std::string GSModelController::pagedURLString(const std::string& templateText) {
    ++lastPage;
    return core::replaceAll(templateText,
                      "::paging::", "&page=" + std::to_string(lastPage) + "&limit=" + std::to_string(perPage));
}

void GSModelController::findAll() {
    if (didLoad_) return;
    cancel();
    auto address = URLString();
    load(address ? std::optional<std::string>(pagedURLString(*address)) : std::nullopt);
    if (delegate_) delegate_->startLoading();
}

// Unlike findAll, this ignores didLoad_ and sends no startLoading. nextPageExists is not
// consulted, so the caller has to look at it first.
void GSModelController::findAllNextPage() {
    cancel();
    auto address = URLString();
    load(address ? std::optional<std::string>(pagedURLString(*address)) : std::nullopt);
}

void GSModelController::findByQuery(const std::string& query) {
    lastPage = 0;
    cancel();
    // Every character outside the unreserved set is escaped: "Q&A" stays one term.
    auto address = URLStringWithQuery(OAURLEncodingAdditions::URLEncodedString(query));
    if (!address) {
        core::log("no url set for findByQuery");
        // Having no address to search counts as no matches: an empty array, not the nullopt that
        // stands for a failure.
        if (delegate_) delegate_->didFinishDownloadingArray(core::Array());
        return;
    }
    // The paging mark is replaced after the query is in place. Colons in the query are already
    // escaped, so typed text cannot pass for the mark.
    load(pagedURLString(*address));
    if (delegate_) delegate_->startLoading();
}

void GSModelController::findByQueryNextPage(const std::string& query) {
    cancel();
    auto address = URLStringWithQuery(OAURLEncodingAdditions::URLEncodedString(query));
    load(address ? std::optional<std::string>(pagedURLString(*address)) : std::nullopt);
}

void GSModelController::cancel() {
    if (!isLoading_) return;
    isLoading_ = false;
    ui::Application::setNetworkActivityIndicatorVisible(false);
    if (connection_) {
        connection_->setDelegate(nullptr);
        connection_->cancel();
        connection_.reset();
    }
    receivedData_.reset();
}

void GSModelController::load(const std::optional<std::string>& address) {
    if (!address) {
        core::log("Error: url was not set.");
        fail();
        return;
    }
    didLoad_ = false;
    auto url = net::URL::withString(RESTAddress() + *address);
    if (!url) {
        core::log("Error: The download could not be started.");
        fail();
        return;
    }
    ui::Application::setNetworkActivityIndicatorVisible(true);
    net::URLRequest request(*url, net::CachePolicy::ReloadIgnoringLocalCacheData, kTimeout);
    isLoading_ = true;
    receivedData_ = core::Data();
    connection_ = net::URLConnection::connectionWithRequest(request, this);
}

void GSModelController::fail() {
    if (delegate_) delegate_->didFinishDownloadingArray(std::nullopt);
}

void GSModelController::connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse&) {
    receivedData_ = core::Data();
}

void GSModelController::connectionDidReceiveData(net::URLConnection&, const core::Data& data) {
    if (!receivedData_) receivedData_ = core::Data();
    receivedData_->insert(receivedData_->end(), data.begin(), data.end());
}

void GSModelController::connectionDidFinishLoading(net::URLConnection&) {
    // The local keeps the connection alive until this handler returns. Members are cleared before
    // the delegate hears anything, so a load it starts from its callback is not wiped afterwards.
    auto done = std::move(connection_);
    auto data = std::move(receivedData_);
    receivedData_.reset();
    ui::Application::setNetworkActivityIndicatorVisible(false);
    isLoading_ = false;
    didLoad_ = true;
    if (!data) {
        core::log("error downloading data from url");
        fail();
        return;
    }
    process(*data);
}

void GSModelController::connectionDidFailWithError(net::URLConnection&, const core::Error& error) {
    auto done = std::move(connection_);
    ui::Application::setNetworkActivityIndicatorVisible(false);
    isLoading_ = false;
    receivedData_.reset();
    core::log("Connection failed! Error - " + error.description + " " +
              (done ? done->originalRequest().url().absoluteString() : std::string()));
    fail();
}

void GSModelController::process(const core::Data& data) {
    auto dictionary = dictionaryFromJSON(std::string(data.begin(), data.end()));
    if (dictionary && (*dictionary)["data"].isArray()) {
        // Set before the callback so the delegate can read it there. With a total of 65 and 30 a
        // page, page 2 compares 65 > 60 and is true; page 3 compares 65 > 90 and is false. The
        // cast keeps the product from overflowing int.
        nextPageExists =
            core::Coerce::toInteger((*dictionary)["total"]) > static_cast<std::int64_t>(perPage) * lastPage;
        if (delegate_) delegate_->didFinishDownloadingArray((*dictionary)["data"].array());
        return;
    }
    // Also reached with nullopt when the text could not be parsed; nextPageExists then keeps its
    // earlier value.
    if (delegate_) delegate_->didFinishDownloadingDictionary(dictionary);
}

std::optional<core::Value> GSModelController::dictionaryFromJSON(const std::string& text) {
    // Through UTF-32 big-endian, as the reader recognises it by its zero bytes; text that is
    // not UTF-8 gives nothing.
    if (!g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
    // Validation comes first because the GLib calls from here on expect valid UTF-8. It also
    // refuses zero bytes, so g_utf8_strlen counts the same characters the loop visits. Each takes
    // 4 bytes: "é", two bytes in UTF-8, becomes 00 00 00 E9.
    std::string bytes(static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size()))) * 4,
                      '\0');
    char* out = bytes.data();
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p), out += 4) {
        const gunichar c = static_cast<unsigned char>(*p) < 0x80 ? static_cast<unsigned char>(*p) : g_utf8_get_char(p);
        out[0] = static_cast<char>(c >> 24);
        out[1] = static_cast<char>((c >> 16) & 0xFF);
        out[2] = static_cast<char>((c >> 8) & 0xFF);
        out[3] = static_cast<char>(c & 0xFF);
    }
    return CJSONDeserializer::deserializer().deserializeAsDictionary(bytes);
}

// The first one set wins: creator, follower, product, then company. Ids below 1 and an empty key
// count as unset, and with none set there is no address.
std::optional<std::string> GSTopicController::URLString() const {
    if (createdByPersonId >= 1)
        return "/people/" + std::to_string(createdByPersonId) + "/topics.json?sort=recently_active::paging::";
    if (followedByPersonId >= 1)
        return "/people/" + std::to_string(followedByPersonId) + "/followed/topics.json?sort=recently_active::paging::";
    if (productId >= 1) return "/products/" + std::to_string(productId) + "/topics.json?sort=recently_active::paging::";
    if (companyKey && !companyKey->empty())
        return "/companies/" + *companyKey + "/topics.json?sort=recently_active::paging::";
    return std::nullopt;
}

// productId plays no part here, so a product's list is searched through companyKey, across the
// company. The query must arrive escaped.
std::optional<std::string> GSTopicController::URLStringWithQuery(const std::string& query) const {
    std::optional<std::string> base;
    if (createdByPersonId >= 1)
        base = "/people/" + std::to_string(createdByPersonId) + "/topics.json?sort=recently_active::paging::";
    else if (followedByPersonId >= 1)
        base = "/people/" + std::to_string(followedByPersonId) + "/followed/topics.json?sort=recently_active::paging::";
    else if (companyKey && !companyKey->empty())
        base = "/companies/" + *companyKey + "/topics.json?sort=recently_active::paging::";
    if (!base) return std::nullopt;
    return *base + "&q=" + query;
}

// The template has no paging mark, so no page or limit is sent for replies.
std::optional<std::string> GSReplyController::URLString() const {
    if (topicId < 1) return std::string();
    return "/topics/" + std::to_string(topicId) + "/replies.json";
}

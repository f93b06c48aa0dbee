#include "FVOpenSearchDescription.h"

#include <exception>
#include <vector>

#include "FVAuthenticationManager.h"
#include "FVCatalogLoginChallenge.h"
#include "FVNetwork.h"
#include "FVURLAdditions.h"
#include "FVURLAuthenticationChallenge.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/xml/Parser.h"

namespace {

constexpr std::string_view kSearchTerms = "{searchTerms}";

// The Url elements of a description, in document order.
struct UrlCollector : xml::ParserDelegate {
    struct Url {
        std::string type;
        std::string rel;
        std::string templateText;
    };
    std::vector<Url> urls;
    void parserDidStartElement(xml::Parser&, const std::string& elementName, const std::string& namespaceURI,
                               const std::string&, const xml::Attributes& attributes) override {
        if (elementName != "Url" || namespaceURI != FVOpenSearchDescription::Namespace) return;
        urls.push_back({core::toLower(attributes.value("type").value_or("")), attributes.value("rel").value_or(""),
                        attributes.value("template").value_or("")});
    }
};

// Whether a parameter's text (between the braces) is optional ("startPage?").
bool isOptional(std::string_view parameter) { return !parameter.empty() && parameter.back() == '?'; }

// text with every parameter but searchTerms taken out: optional ones become empty, a
// required one makes the whole unusable.
std::optional<std::string> withoutParameters(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t open = text.find('{', from);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open);
        if (close == std::string_view::npos) return std::nullopt;
        out.append(text.substr(from, open - from));
        const std::string_view parameter = text.substr(open + 1, close - open - 1);
        if (parameter == "searchTerms" || parameter == "searchTerms?")
            out += kSearchTerms;
        else if (!isOptional(parameter))
            return std::nullopt;
        from = close + 1;
    }
    out.append(text.substr(from));
    return out;
}

// Whether a query value is nothing but one optional parameter ("{count?}").
bool isOnlyOptionalParameter(std::string_view value) {
    return value != "{searchTerms?}" && value.size() > 2 && value.front() == '{' && value.back() == '}' &&
           value.find('{', 1) == std::string_view::npos && isOptional(value.substr(1, value.size() - 2));
}

}  // namespace

std::optional<std::string> FVOpenSearchDescription::usableTemplate(std::string_view text) {
    // Split off the query and fragment: a pair such as "page={startPage?}" goes whole, so
    // the server sees no empty value it might refuse.
    std::string_view rest = text;
    std::string_view fragment;
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash);
        rest = rest.substr(0, hash);
    }
    std::string_view path = rest;
    std::string query;
    bool hasQuery = false;
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        path = rest.substr(0, question);
        hasQuery = true;
        std::string_view pairs = rest.substr(question + 1);
        while (true) {
            const auto amp = pairs.find('&');
            const std::string_view pair = pairs.substr(0, amp);
            const auto equals = pair.find('=');
            const bool drop =
                pair.empty() || (equals != std::string_view::npos && isOnlyOptionalParameter(pair.substr(equals + 1)));
            if (!drop) {
                if (!query.empty()) query += '&';
                query.append(pair);
            }
            if (amp == std::string_view::npos) break;
            pairs = pairs.substr(amp + 1);
        }
    }
    std::string joined(path);
    if (hasQuery && !query.empty()) joined += "?" + query;
    joined.append(fragment);
    auto result = withoutParameters(joined);
    if (!result || result->find(kSearchTerms) == std::string::npos) return std::nullopt;
    return result;
}

std::optional<std::string> FVOpenSearchDescription::searchTemplateInData(std::string_view data, const net::URL& url,
                                                                         std::string* reason) {
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (reason) *reason = why;
        return std::nullopt;
    };
    UrlCollector collector;
    try {
        xml::Parser parser(data);
        parser.setDelegate(&collector);
        parser.setShouldProcessNamespaces(true);
        if (!parser.parse()) return fail("not an XML document: " + parser.errorDescription());
    } catch (const std::exception& e) {
        return fail(std::string("unreadable: ") + e.what());
    }
    // An Atom result list with the OPDS profile first, then any Atom one; a web page of
    // results ("text/html") is no catalog and is never used.
    for (const bool wantProfile : {true, false}) {
        for (const auto& u : collector.urls) {
            if (!core::hasPrefix(u.type, "application/atom+xml")) continue;
            if (wantProfile && u.type.find("profile=opds-catalog") == std::string::npos) continue;
            if (!u.rel.empty() && u.rel != "results") continue;
            auto usable = usableTemplate(u.templateText);
            if (!usable) continue;
            // Only the text before the first parameter is resolved: braces may not stand
            // in a URL, and nothing after them can change where the address points.
            const std::size_t brace = usable->find('{');
            const std::string head = usable->substr(0, brace);
            if (head.empty()) continue;
            auto resolved = FVURLAdditions::URLWithStringEscapingSpaces(head, url);
            if (!resolved) continue;
            std::string absolute = resolved->absoluteString();
            return absolute + usable->substr(brace);
        }
    }
    return fail("no usable Atom search address");
}

FVOpenSearchDescription::FVOpenSearchDescription(const net::URL& url, Completion completion)
    : url_(url), completion_(std::move(completion)) {
    auto request =
        FVNetwork::defaultNetwork().requestWithURL(url, net::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    // Like feeds, descriptions are only read from web addresses, never from local files.
    if (request && url.isHTTP()) connection_ = net::URLConnection::connectionWithRequest(*request, this);
    if (!connection_) {
        std::weak_ptr<bool> alive = alive_;
        core::Timer::scheduled(0, false, [this, alive](core::Timer&) {
            if (alive.lock()) finish(std::nullopt, "no connection can be made");
        });
    }
}

FVOpenSearchDescription::~FVOpenSearchDescription() {
    alive_.reset();
    if (connection_) {
        connection_->setDelegate(nullptr);
        connection_->cancel();
    }
    withdrawChallenge();
}

void FVOpenSearchDescription::withdrawChallenge() {
    if (!challenge_) return;
    auto challenge = std::move(challenge_);
    challenge_.reset();
    if (challenge->challenge() && !challenge->challenge()->isAnswered())
        FVAuthenticationManager::sharedManager().cancelChallenge(challenge);
}

void FVOpenSearchDescription::finish(std::optional<std::string> searchTemplate, const std::string& failure) {
    if (connection_) {
        connection_->setDelegate(nullptr);
        connection_->cancel();
        connection_.reset();
    }
    challenge_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
    // A catalog without search is no fault the reader can mend: it is only logged.
    if (!searchTemplate) core::log("Search description " + url_.absoluteString() + ": " + failure);
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    // Last: the completion may drop this loader.
    if (completion) completion(std::move(searchTemplate));
}

void FVOpenSearchDescription::connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) {
    statusCode_ = response.statusCode();
    url_ = response.url();
    if (statusCode_ >= 300) finish(std::nullopt, "the server answered " + std::to_string(statusCode_));
}

void FVOpenSearchDescription::connectionDidReceiveData(net::URLConnection&, const core::Data& data) {
    if (buffer_.size() + data.size() > MaximumDescriptionSize) {
        finish(std::nullopt, "larger than " + std::to_string(MaximumDescriptionSize) + " bytes");
        return;
    }
    buffer_.append(reinterpret_cast<const char*>(data.data()), data.size());
}

void FVOpenSearchDescription::connectionDidFinishLoading(net::URLConnection&) {
    const std::string data = std::move(buffer_);
    std::string reason;
    auto found = searchTemplateInData(data, url_, &reason);
    finish(std::move(found), reason);
}

void FVOpenSearchDescription::connectionDidFailWithError(net::URLConnection&, const core::Error& error) {
    finish(std::nullopt, error.description);
}

void FVOpenSearchDescription::connectionDidReceiveAuthenticationChallenge(
    net::URLConnection&, const std::shared_ptr<net::URLAuthenticationChallenge>& challenge) {
    // The description lives with the catalog: it asks for the catalog's login.
    auto prompt = FVCatalogLoginChallenge::challengeFor(challenge, core::L("Secure Catalog"), false);
    challenge_ = prompt;
    FVAuthenticationManager::sharedManager().authenticateChallenge(prompt);
}

/*
 * Runs a word lookup as a chain of web requests, one form of the word at a time. defineWord queues
 * the singular forms and calls lookup; the reply gathers in data_ and is parsed once loading
 * finishes, the parser callbacks filling definitions_. A well-formed reply without definitions
 * moves on to the next queued form, while a network or parse failure ends the whole lookup. conn_
 * marks the current request, and callbacks from another connection are ignored.
 */
#include "FVWebServiceWordDictionary.h"

#include <glib.h>

#include "FVNetwork.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"

namespace {

bool named(const std::string& name, const char* wanted) { return g_ascii_strcasecmp(name.c_str(), wanted) == 0; }

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// Cancelling belongs here: by the time the base destructor runs, stop() would no longer reach this
// class's dropLookup.
FVWebServiceWordDictionary::~FVWebServiceWordDictionary() {
    // Whoever owned us has cleared the delegate first; the stop tells nobody then.
    cancelDefinition();
    dropConnection();
}

std::string FVWebServiceWordDictionary::serviceAddress() {
    const core::Value base = FolivoDefaults::sharedDefaults().objectForKey(DictionaryAddressKey);
    std::string address = base.isString() ? base.string() : std::string();
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

void FVWebServiceWordDictionary::defineWord(const std::string& word) {
    FVWordDictionary::defineWord(word);
    // Every word starts from its own forms: an earlier word's leftovers must not be tried.
    singulars_.clear();
    // False for a blank word, or when the delegate cancelled from its start callback.
    if (!defining()) return;
    if (!FVNetwork::defaultNetwork().reachable()) {
        fail(core::L("Network must be available for online dictionary lookups."));
        return;
    }
    const std::string w = lookupForm(this->word());
    // Kept with the next form to try last.
    const auto forms = singularForms(w);
    // "berries" yields berrie, berri, berry; stored reversed, so that back() and pop_back() hand
    // them out in that order.
    singulars_.assign(forms.rbegin(), forms.rend());
    lookup(w);
}

void FVWebServiceWordDictionary::lookup(const std::string& form) {
    dropConnection();
    data_.clear();
    const std::string address = serviceAddress();
    std::optional<net::URLRequest> request;
    if (!address.empty()) {
        // Only the unreserved characters stay: "/", "?", "#" and "%" cannot change the request.
        gchar* escaped = g_uri_escape_string(form.c_str(), nullptr, FALSE);
        // Non-ASCII bytes are escaped too: "café" ends up as "caf%C3%A9".
        const std::string url = address + "/define/" + escaped;
        g_free(escaped);
        request = FVNetwork::defaultNetwork().requestWithURL(net::URL::withString(url), net::CachePolicy::UseProtocolCachePolicy);
    }
    if (request) conn_ = net::URLConnection::connectionWithRequest(*request, this);
    if (!conn_) fail(core::L("Unable to connect to online dictionary."));
}

void FVWebServiceWordDictionary::fail(const std::string& description) {
    dropConnection();
    singulars_.clear();
    data_.clear();
    // Reported last, because the delegate may start another word from the callback and clearing
    // afterwards would wipe that new lookup.
    failedDefinitionWithError({ErrorDomain, 0, description});
}

void FVWebServiceWordDictionary::dropConnection() {
    if (!conn_) return;
    // The local pointer keeps the connection alive through cancel(), while conn_ is already null
    // and a late callback fails the identity check.
    auto conn = std::move(conn_);
    conn->setDelegate(nullptr);
    conn->cancel();
}

void FVWebServiceWordDictionary::dropLookup() {
    singulars_.clear();
    data_.clear();
    dropConnection();
}

void FVWebServiceWordDictionary::connectionDidReceiveData(net::URLConnection& connection, const core::Data& data) {
    if (&connection != conn_.get()) return;
    // Checked before appending, so data_ stays within the limit; a reply of exactly 1048576 bytes
    // still passes.
    if (data_.size() + data.size() > kMaximumReplySize) {
        fail(core::L("Error parsing dictionary data."));
        return;
    }
    data_.insert(data_.end(), data.begin(), data.end());
}

void FVWebServiceWordDictionary::connectionDidFailWithError(net::URLConnection& connection, const core::Error& error) {
    if (&connection != conn_.get()) return;
    conn_.reset();
    singulars_.clear();
    data_.clear();
    failedDefinitionWithError(error);
}

void FVWebServiceWordDictionary::connectionDidFinishLoading(net::URLConnection& connection) {
    if (&connection != conn_.get()) return;
    conn_.reset();
    definitions_.clear();
    text_.clear();
    inDefinition_ = inSource_ = false;
    bool parsed = false;
    {
        // The parser reads data_ in place, hence the inner scope: it is gone before data_ is
        // cleared.
        xml::Parser parser(std::string_view(reinterpret_cast<const char*>(data_.data()), data_.size()));
        parser.setShouldProcessNamespaces(true);
        parser.setDelegate(this);
        parsed = !data_.empty() && parser.parse();
    }
    data_.clear();
    if (!parsed) {
        fail(core::L("Error parsing dictionary data."));
        return;
    }
    // defining() stays true between forms, so the delegate hears nothing until a form succeeds,
    // the queue runs out or a request fails.
    if (definitions_.empty() && !singulars_.empty()) {
        const std::string next = singulars_.back();
        singulars_.pop_back();
        lookup(next);
        return;
    }
    singulars_.clear();
    // With no form left this passes an empty list, distinct from the nullopt that a cancelled
    // lookup reports.
    foundDefinitions(std::exchange(definitions_, {}));
}

void FVWebServiceWordDictionary::parserDidStartElement(xml::Parser&, const std::string& elementName, const std::string&,
                                                       const std::string&, const xml::Attributes&) {
    if (named(elementName, "Definition")) {
        definitions_.emplace_back();
    } else if (named(elementName, "WordDefinition")) {
        // The reply's outer element has this name too: only one inside a definition counts.
        if (!definitions_.empty()) inDefinition_ = true;
    } else if (named(elementName, "Name")) {
        if (!definitions_.empty()) inSource_ = true;
    }
}

void FVWebServiceWordDictionary::parserDidEndElement(xml::Parser&, const std::string& elementName, const std::string&,
                                                     const std::string&) {
    // The outer element closes with inDefinition_ false, so it cannot overwrite the last
    // definition.
    if (named(elementName, "WordDefinition") && inDefinition_) {
        definitions_.back().setDefinition(replaceAll(text_, "\n\n", "<br /><br />"));
        inDefinition_ = false;
    } else if (named(elementName, "Name") && inSource_) {
        definitions_.back().setSource(text_);
        inSource_ = false;
    }
    text_.clear();
}

void FVWebServiceWordDictionary::parserFoundCharacters(xml::Parser&, std::string_view characters) {
    // Appends, since one element's text may arrive in several pieces.
    if (inDefinition_ || inSource_) text_.append(characters);
}

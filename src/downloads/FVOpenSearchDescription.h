#pragma once
// The search address of a catalog that offers its search only through an OpenSearch
// description (a small XML document that the feed's search link points at) rather than
// as a template in the feed. One instance fetches one description, reads the template of
// its Atom result list and reports it once. Main thread only: the connection calls back
// on the main loop and the document is read inside its last callback.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/URLConnection.h"

class FVURLAuthenticationChallenge;

class FVOpenSearchDescription : private net::URLConnectionDelegate {
public:
    // Descriptions are a few hundred bytes; a longer reply is refused rather than read.
    static constexpr std::size_t MaximumDescriptionSize = 1024 * 1024;
    // The vocabulary's published identifier, which descriptions declare: matched byte for byte.
    // In two pieces for the same reason as FVCatalog::OPDSNamespace.
    static constexpr const char* Namespace = "http://a9.com/-/s" "pec/opensearch/1.1/";
    // The template (absolute, "{searchTerms}" its only parameter), or nullopt when the
    // description could not be fetched or offers no usable Atom search.
    using Completion = std::function<void(std::optional<std::string> searchTemplate)>;

    // Starts fetching at once with the program's request headers; the completion runs
    // once, on a later turn of the loop, unless the loader goes first.
    FVOpenSearchDescription(const net::URL& url, Completion completion);
    // Stops a running fetch without calling the completion.
    ~FVOpenSearchDescription() override;
    FVOpenSearchDescription(const FVOpenSearchDescription&) = delete;
    FVOpenSearchDescription& operator=(const FVOpenSearchDescription&) = delete;

    // Not yet reported.
    bool isLoading() const { return static_cast<bool>(completion_); }

    // The search template of a description read from url: the template of its first
    // usable Atom Url (one with an OPDS profile preferred), made absolute against url.
    // nullopt, with the reason in *reason, when there is none.
    static std::optional<std::string> searchTemplateInData(std::string_view data, const net::URL& url,
                                                           std::string* reason = nullptr);
    // The template with its optional parameters removed: a query pair whose value is only
    // an optional parameter goes whole, any other optional parameter becomes empty.
    // nullopt when it lacks "{searchTerms}" or needs another parameter we cannot fill.
    static std::optional<std::string> usableTemplate(std::string_view text);

private:
    void finish(std::optional<std::string> searchTemplate, const std::string& failure);
    void withdrawChallenge();

    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse&) override;
    void connectionDidReceiveData(net::URLConnection&, const core::Data&) override;
    void connectionDidFinishLoading(net::URLConnection&) override;
    void connectionDidFailWithError(net::URLConnection&, const core::Error&) override;
    void connectionDidReceiveAuthenticationChallenge(
        net::URLConnection&, const std::shared_ptr<net::URLAuthenticationChallenge>& challenge) override;

    net::URL url_;
    Completion completion_;
    std::shared_ptr<net::URLConnection> connection_;
    std::shared_ptr<FVURLAuthenticationChallenge> challenge_;
    std::string buffer_;
    int statusCode_ = 0;
    // Answers on a later turn of the loop when no connection could be made.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

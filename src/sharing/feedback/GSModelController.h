#pragma once
// One paged list of the feedback community's JSON results: topics of a company, product or
// person, or the replies of a topic. Pages are asked for on the community's REST host, 30 at
// a time; the delegate hears the page (or nil on any failure). Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/net/URLConnection.h"

class GSModelControllerDelegate {
public:
    virtual ~GSModelControllerDelegate() = default;
    // A first-page load or a search began.
    virtual void startLoading() {}
    // The page's results; nullopt on any failure.
    virtual void didFinishDownloadingArray(const std::optional<core::Array>&) {}
    // A reply without "data"; nullopt when it could not be read as a JSON object.
    virtual void didFinishDownloadingDictionary(const std::optional<core::Value>&) {}
};

class GSModelController : public net::URLConnectionDelegate {
public:
    // Defaults keys of the community's two hosts (base addresses with scheme, host and port).
    static constexpr const char* WebAddressKey = "feedbackCommunityWebAddress";
    static constexpr const char* RESTAddressKey = "feedbackCommunityRESTAddress";
    static constexpr double kTimeout = 10.0;

    GSModelController();
    ~GSModelController() override;
    GSModelController(const GSModelController&) = delete;
    GSModelController& operator=(const GSModelController&) = delete;

    // Not retained.
    void setDelegate(GSModelControllerDelegate* delegate) { delegate_ = delegate; }

    // The address template, "::paging::" where the page goes; nullopt: none.
    virtual std::optional<std::string> URLString() const { return URLString_; }
    void setURLString(std::optional<std::string> text) { URLString_ = std::move(text); }
    // The template with "&q=" and the (escaped) query after it.
    virtual std::optional<std::string> URLStringWithQuery(const std::string& query) const;
    // The next page's address: lastPage grows by one.
    std::string pagedURLString(const std::string& templateText);

    void findAll();
    void findAllNextPage();
    void findByQuery(const std::string& query);
    void findByQueryNextPage(const std::string& query);
    // No callback follows.
    void cancel();

    // The dictionary a JSON text holds, read the way the community's replies are.
    static std::optional<core::Value> dictionaryFromJSON(const std::string& text);
    // The REST host's base address from the settings.
    static std::string RESTAddress();
    static std::string webAddress();

    int perPage = 30;
    int lastPage = 0;
    bool nextPageExists = true;
    bool didLoad() const { return didLoad_; }
    bool isLoading() const { return isLoading_; }

    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse&) override;
    void connectionDidReceiveData(net::URLConnection&, const core::Data& data) override;
    void connectionDidFinishLoading(net::URLConnection&) override;
    void connectionDidFailWithError(net::URLConnection&, const core::Error& error) override;

private:
    void load(const std::optional<std::string>& address);
    void fail();
    void process(const core::Data& data);

    GSModelControllerDelegate* delegate_ = nullptr;
    std::optional<std::string> URLString_;
    bool didLoad_ = false;
    bool isLoading_ = false;
    std::shared_ptr<net::URLConnection> connection_;
    std::optional<core::Data> receivedData_;
};

class GSTopicController : public GSModelController {
public:
    std::optional<std::string> URLString() const override;
    std::optional<std::string> URLStringWithQuery(const std::string& query) const override;

    std::optional<std::string> companyKey;
    int productId = 0;
    int createdByPersonId = 0;
    int followedByPersonId = 0;
};

class GSReplyController : public GSModelController {
public:
    std::optional<std::string> URLString() const override;
    int topicId = 0;
};

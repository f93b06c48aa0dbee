#pragma once
// One tagged download of FVDataDownloadManager: its connection, bytes, status and error.
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Tag.h"
#include "platform/core/Value.h"
#include "platform/net/URL.h"
#include "platform/net/URLConnection.h"

class FVDataDownloadManager;
class FVURLAuthenticationChallenge;

class FVDataDownloadDelegate : private net::URLConnectionDelegate {
public:
    // The manager is not retained: it detaches its delegates before it goes.
    FVDataDownloadDelegate(FVDataDownloadManager* manager, core::Tag tag, net::URL url);
    ~FVDataDownloadDelegate() override;
    FVDataDownloadDelegate(const FVDataDownloadDelegate&) = delete;
    FVDataDownloadDelegate& operator=(const FVDataDownloadDelegate&) = delete;

    const core::Tag& tag() const { return tag_; }
    const net::URL& URL() const { return url_; }
    int downloadStatus() const { return status_; }
    const std::optional<core::Data>& data() const { return data_; }
    const std::optional<std::string>& downloadError() const { return error_; }

    void startDownload();
    // NO when nothing runs or waits.
    bool cancelDownload();
    // The manager is going: nothing is reported any more.
    void detach() { manager_ = nullptr; }

private:
    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) override;
    void connectionDidReceiveData(net::URLConnection&, const core::Data& data) override;
    void connectionDidFinishLoading(net::URLConnection&) override;
    void connectionDidFailWithError(net::URLConnection&, const core::Error& error) override;
    void connectionDidReceiveAuthenticationChallenge(
        net::URLConnection&, const std::shared_ptr<net::URLAuthenticationChallenge>& challenge) override;
    void fail(const std::string& description);
    void dropConnection();
    void withdrawChallenge();

    FVDataDownloadManager* manager_;
    core::Tag tag_;
    net::URL url_;
    int status_;
    std::shared_ptr<net::URLConnection> connection_;
    std::shared_ptr<FVURLAuthenticationChallenge> challenge_;
    std::optional<core::Data> data_;
    std::optional<std::string> error_;
};

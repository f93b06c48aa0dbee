#pragma once
// Fetchers that sign a request just before sending it and report to two callbacks: finish
// (the ticket and the reply body, also for a status of 400 or more) or fail (the ticket and
// the error).
#include <functional>
#include <memory>
#include <optional>

#include "OAServiceTicket.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"
#include "platform/net/URLConnection.h"

using OAFinishCallback = std::function<void(const OAServiceTicket&, const core::Data&)>;
// The error is nullopt when no connection could be made at all.
using OAFailCallback = std::function<void(const OAServiceTicket&, const std::optional<core::Error>&)>;

// Blocks its caller until the reply is complete.
class OADataFetcher {
public:
    void fetchDataWithRequest(std::shared_ptr<OAMutableURLRequest> request, const OAFinishCallback& didFinish,
                              const OAFailCallback& didFail);
};

class OAAsynchronousDataFetcher : public net::URLConnectionDelegate {
public:
    OAAsynchronousDataFetcher(std::shared_ptr<OAMutableURLRequest> request, OAFinishCallback didFinish,
                              OAFailCallback didFail);
    // Made, not started.
    static std::shared_ptr<OAAsynchronousDataFetcher> asynchronousFetcherWithRequest(
        std::shared_ptr<OAMutableURLRequest> request, OAFinishCallback didFinish, OAFailCallback didFail);
    ~OAAsynchronousDataFetcher() override;

    void start();
    // No callback follows.
    void cancel();

    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) override;
    void connectionDidReceiveData(net::URLConnection&, const core::Data& data) override;
    void connectionDidFinishLoading(net::URLConnection&) override;
    void connectionDidFailWithError(net::URLConnection&, const core::Error& error) override;

private:
    std::shared_ptr<OAMutableURLRequest> request_;
    OAFinishCallback didFinish_;
    OAFailCallback didFail_;
    std::shared_ptr<net::URLConnection> connection_;
    std::optional<net::URLResponse> response_;
    core::Data responseData_;
};

/*
 * Sends signed requests and turns each outcome into a ticket plus one of two callbacks. The
 * blocking fetcher does this in a single call. The asynchronous one registers itself as the
 * connection's delegate, gathers the response and body as they arrive, and reports when the
 * connection finishes or fails. Holding a connection means a fetch is under way; each ending gives
 * it up before calling out.
 */
#include "OADataFetcher.h"

void OADataFetcher::fetchDataWithRequest(std::shared_ptr<OAMutableURLRequest> request,
                                         const OAFinishCallback& didFinish, const OAFailCallback& didFail) {
    request->prepare();
    std::optional<net::URLResponse> response;
    core::Error error;
    auto data = net::URLConnection::sendSynchronousRequest(*request, response, error);
    if (data && response) {
        // The status decides only the ticket's flag, not the callback: 399 gives true and 404
        // gives false, yet both reach didFinish with their body.
        OAServiceTicket ticket{request, response, response->statusCode() < 400};
        if (didFinish) didFinish(ticket, *data);
        return;
    }
    OAServiceTicket ticket{request, response, false};
    if (didFail) didFail(ticket, error);
}

OAAsynchronousDataFetcher::OAAsynchronousDataFetcher(std::shared_ptr<OAMutableURLRequest> request,
                                                     OAFinishCallback didFinish, OAFailCallback didFail)
    : request_(std::move(request)), didFinish_(std::move(didFinish)), didFail_(std::move(didFail)) {}

std::shared_ptr<OAAsynchronousDataFetcher> OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(
    std::shared_ptr<OAMutableURLRequest> request, OAFinishCallback didFinish, OAFailCallback didFail) {
    return std::make_shared<OAAsynchronousDataFetcher>(std::move(request), std::move(didFinish), std::move(didFail));
}

// The connection was given a plain pointer to this object as its delegate, so it must be detached
// before the object goes away.
OAAsynchronousDataFetcher::~OAAsynchronousDataFetcher() { cancel(); }

void OAAsynchronousDataFetcher::start() {
    request_->prepare();
    // An earlier connection is only dropped; it calls this fetcher no more.
    if (connection_) connection_->setDelegate(nullptr);
    // Leftovers of an earlier run must go first, or a failure before any response would report the
    // old one in its ticket.
    response_.reset();
    responseData_.clear();
    connection_ = net::URLConnection::connectionWithRequest(*request_, this);
    if (!connection_ && didFail_) didFail_(OAServiceTicket{request_, std::nullopt, false}, std::nullopt);
}

void OAAsynchronousDataFetcher::cancel() {
    if (!connection_) return;
    // Detaching comes before cancelling, so nothing the connection does while it stops can reach
    // this fetcher.
    connection_->setDelegate(nullptr);
    connection_->cancel();
    connection_.reset();
}

void OAAsynchronousDataFetcher::connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) {
    response_ = response;
    // The body starts again with each response, so the bytes reported belong to the response in
    // the ticket.
    responseData_.clear();
}

void OAAsynchronousDataFetcher::connectionDidReceiveData(net::URLConnection&, const core::Data& data) {
    responseData_.insert(responseData_.end(), data.begin(), data.end());
}

void OAAsynchronousDataFetcher::connectionDidFinishLoading(net::URLConnection&) {
    // Leaves connection_ null, so a cancel() from the callback, or from the destructor it sets
    // off, returns at once; the local keeps its hold on the connection until this handler ends.
    auto done = std::move(connection_);
    OAServiceTicket ticket{request_, response_, response_ && response_->statusCode() < 400};
    // The callback may release this fetcher.
    auto finish = didFinish_;
    auto data = std::move(responseData_);
    if (finish) finish(ticket, data);
}

void OAAsynchronousDataFetcher::connectionDidFailWithError(net::URLConnection&, const core::Error& error) {
    auto done = std::move(connection_);
    OAServiceTicket ticket{request_, response_, false};
    auto fail = didFail_;
    if (fail) fail(ticket, error);
}

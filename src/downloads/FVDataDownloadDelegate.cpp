/*
 * Runs one download from queued to done, failed or cancelled, collecting the reply in memory.
 * startDownload sets the status and reports to the manager before it opens the connection, whose
 * callbacks then check the response, append bytes and settle the outcome. Finishing, failing and
 * cancelling store the final status first and report to the manager last, because that report can
 * start other downloads and can release this object.
 */
#include "FVDataDownloadDelegate.h"

#include "FVAuthenticationManager.h"
#include "FVCatalogLoginChallenge.h"
#include "FVDataDownloadManager.h"
#include "FVNetwork.h"
#include "FVStringAdditions.h"
#include "FVURLAuthenticationChallenge.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"

FVDataDownloadDelegate::FVDataDownloadDelegate(FVDataDownloadManager* manager, core::Tag tag, net::URL url)
    : manager_(manager), tag_(std::move(tag)), url_(std::move(url)), status_(FVDataDownloadManager::StatusQueued) {}

// Reports nothing to the manager, so its count of running downloads is not touched here.
FVDataDownloadDelegate::~FVDataDownloadDelegate() {
    dropConnection();
    withdrawChallenge();
}

void FVDataDownloadDelegate::startDownload() {
    error_.reset();
    data_.reset();
    status_ = FVDataDownloadManager::StatusDownloading;
    if (manager_) manager_->delegateDidStart(*this);
    // The start report may have cancelled this download (an observer is free to).
    if (status_ != FVDataDownloadManager::StatusDownloading || connection_) return;
    auto request = FVNetwork::defaultNetwork().requestWithURL(url_, net::CachePolicy::UseProtocolCachePolicy);
    // Only web addresses: a thumbnail named by a feed must never read the user's files. A
    // refused address fails on a later turn of the loop, as any failed connection does.
    if (!request || !url_.isHTTP()) request = net::URLRequest(url_);
    connection_ = net::URLConnection::connectionWithRequest(*request, this);
}

bool FVDataDownloadDelegate::cancelDownload() {
    if (!connection_ && status_ != FVDataDownloadManager::StatusQueued) return false;
    // Read before the status is overwritten: a queued download never raised the manager's running
    // count, so cancelling it must not free a slot.
    const bool wasRunning = status_ == FVDataDownloadManager::StatusDownloading;
    dropConnection();
    withdrawChallenge();
    data_.reset();
    status_ = FVDataDownloadManager::StatusUnknown;
    if (manager_) manager_->delegateDidEnd(*this, wasRunning);
    return true;
}

void FVDataDownloadDelegate::dropConnection() { FVCatalogLoginChallenge::stopConnection(connection_); }

void FVDataDownloadDelegate::withdrawChallenge() { FVCatalogLoginChallenge::withdraw(challenge_); }

// Called only from connection callbacks, so the download was counted as running and its slot is
// freed. Status and error are set before the report, so observers that ask for them see the final
// values.
void FVDataDownloadDelegate::fail(const std::string& description) {
    dropConnection();
    withdrawChallenge();
    data_.reset();
    status_ = FVDataDownloadManager::StatusFailed;
    error_ = description;
    if (manager_) manager_->delegateDidEnd(*this, true);
}

void FVDataDownloadDelegate::connectionDidReceiveResponse(net::URLConnection& connection,
                                                          const net::URLResponse& response) {
    // A callback from a connection this download no longer holds is ignored, here and in the
    // callbacks below, so it cannot change the status or free a slot twice.
    if (&connection != connection_.get()) return;
    challenge_.reset();
    const int status = response.statusCode();
    if (auto refusal = FVCatalogLoginChallenge::refusalText(response)) {
        fail(*refusal);
    } else if (status >= 300) {
        // The connection follows redirects between web addresses; one that arrives here
        // leads somewhere that is not to be loaded.
        fail(core::L("The server sent the download to an address that cannot be loaded."));
    } else if (response.expectedContentLength() > static_cast<std::int64_t>(FVDataDownloadManager::MaximumDataSize)) {
        fail(core::L("The download is too large."));
    }
}

void FVDataDownloadDelegate::connectionDidReceiveData(net::URLConnection& connection, const core::Data& data) {
    if (&connection != connection_.get()) return;
    const std::size_t held = data_ ? data_->size() : 0;
    // Checked before appending, as the announced length need not match what arrives. Exactly 64
    // MiB is accepted; one byte more fails and discards what was held.
    if (held + data.size() > FVDataDownloadManager::MaximumDataSize) {
        fail(core::L("The download is too large."));
        return;
    }
    if (!data_) data_.emplace();
    data_->insert(data_->end(), data.begin(), data.end());
}

// A reply that delivered no data ends as done with data_ still nullopt.
void FVDataDownloadDelegate::connectionDidFinishLoading(net::URLConnection& connection) {
    if (&connection != connection_.get()) return;
    connection_.reset();
    challenge_.reset();
    status_ = FVDataDownloadManager::StatusDone;
    if (manager_) manager_->delegateDidEnd(*this, true);
}

void FVDataDownloadDelegate::connectionDidFailWithError(net::URLConnection& connection, const core::Error& error) {
    if (&connection != connection_.get()) return;
    fail(error.description);
}

void FVDataDownloadDelegate::connectionDidReceiveAuthenticationChallenge(
    net::URLConnection& connection, const std::shared_ptr<net::URLAuthenticationChallenge>& challenge) {
    if (&connection != connection_.get()) {
        // Cancelled rather than dropped, so that the challenge is not left without an answer.
        challenge->cancel();
        return;
    }
    // Must come before the assignment, since withdrawChallenge works on challenge_ alone.
    withdrawChallenge();
    challenge_ = std::make_shared<FVURLAuthenticationChallenge>(challenge);
    FVAuthenticationManager::sharedManager().authenticateChallenge(challenge_);
}

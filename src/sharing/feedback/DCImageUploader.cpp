/*
 * Posts one image as a multipart form and gathers the reply in memory. The connection calls back
 * into this object, which passes progress and then the final text to the delegate; failures arrive
 * through the same callback as the text "error". One upload runs at a time, and starting another
 * cancels the one before it.
 */
#include "DCImageUploader.h"

#include "GSModelController.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"

// The connection was given this object as its delegate, so it is stopped before the object goes
// away.
DCImageUploader::~DCImageUploader() { cancel(); }

core::Data DCImageUploader::multipartBody(const std::vector<std::uint8_t>& imageBytes) {
    const std::string boundary = Boundary;
    // The picture goes as a JPEG, although the part is labelled PNG: the community reads the bytes, not the label.
    const std::string head = "--" + boundary + "\r\n" +
                             "Content-Disposition: form-data; name=\"image[uploaded_data]\"; filename=\"image.png\"\r\n" +
                             "Content-Type: image/png\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    core::Data body(head.begin(), head.end());
    body.insert(body.end(), imageBytes.begin(), imageBytes.end());
    body.insert(body.end(), tail.begin(), tail.end());
    return body;
}

void DCImageUploader::uploadImage(const gfx::Image& image, DCImageUploaderDelegate* delegate) {
    // Stops an earlier upload first, so its late bytes can't land in the buffer cleared below.
    cancel();
    delegate_ = delegate;
    receivedData_.clear();
    expectedContentLength_ = -1;
    auto url = net::URL::withString(GSModelController::webAddress() + UploadPath);
    const auto bytes = image.jpegData(kJPEGQuality);
    // A failure here is reported before uploadImage returns, so the delegate must be ready for the
    // callback during the call.
    if (!url || bytes.empty()) {
        core::log("Error: The download could not be started.");
        finish("error");
        return;
    }
    net::URLRequest request(*url, net::CachePolicy::ReloadIgnoringLocalCacheData, kTimeout);
    request.setHTTPMethod("POST");
    request.setValue(std::string("multipart/form-data; boundary=") + Boundary, "Content-Type");
    request.setHTTPBody(multipartBody(bytes));
    theConnection_ = net::URLConnection::connectionWithRequest(request, this);
    if (!theConnection_) {
        core::log("Error: The download could not be started.");
        finish("error");
    }
}

// Tells the delegate nothing; after a cancel no final text is sent. Calling it with no connection
// does nothing.
void DCImageUploader::cancel() {
    if (theConnection_) theConnection_->cancel();
    theConnection_.reset();
}

// The callback must stay the last use of this object, here and in the callers, since the delegate
// may release the uploader inside it.
void DCImageUploader::finish(const std::string& text) {
    auto* delegate = delegate_;
    if (delegate) delegate->imageUploadDidFinishWithResponseString(text);
}

void DCImageUploader::connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) {
    expectedContentLength_ = static_cast<double>(response.expectedContentLength());
    // A new response starts the count again, so bytes from a previous one aren't mixed in.
    receivedData_.clear();
}

// Progress is the share received so far: 50 bytes of an expected 200 give 0.25.
void DCImageUploader::connectionDidReceiveData(net::URLConnection&, const core::Data& data) {
    receivedData_.insert(receivedData_.end(), data.begin(), data.end());
    // An unknown length (-1) gives no progress rather than a negative fraction.
    if (delegate_ && expectedContentLength_ > 0)
        delegate_->imageUploadDidUpdateProgress(static_cast<double>(receivedData_.size()) / expectedContentLength_);
}

void DCImageUploader::connectionDidFinishLoading(net::URLConnection&) {
    // Empties the member before the callback, so a cancel or a new upload made from it doesn't
    // touch the finished connection, while the local keeps that connection alive until this method
    // returns.
    auto keep = std::move(theConnection_);
    if (receivedData_.empty()) {
        core::log("error downloading data from url");
        finish("error");
        return;
    }
    finish(std::string(receivedData_.begin(), receivedData_.end()));
}

void DCImageUploader::connectionDidFailWithError(net::URLConnection& connection, const core::Error& error) {
    // Holds the connection that the log line below still reads through the reference.
    auto keep = std::move(theConnection_);
    core::log("Connection failed! Error - " + error.description + " " + connection.originalRequest().url().absoluteString());
    finish("error");
}

#pragma once
// Uploads a photo to the community's web host as a multipart form and hands the reply text
// to its delegate. Main thread only.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/gfx/Image.h"
#include "platform/net/URLConnection.h"

class DCImageUploaderDelegate {
public:
    virtual ~DCImageUploaderDelegate() = default;
    // The reply body as UTF-8 text, or "error" on any failure.
    virtual void imageUploadDidFinishWithResponseString(const std::string&) {}
    // Bytes received so far over the reply's announced length; never called when the length is unknown.
    virtual void imageUploadDidUpdateProgress(double) {}
};

class DCImageUploader : public net::URLConnectionDelegate {
public:
    static constexpr const char* Boundary = "0xUhfyTfsFNjqOpaM";
    static constexpr const char* UploadPath = "/inline_images/create";
    static constexpr double kTimeout = 10.0;
    static constexpr double kJPEGQuality = 0.75;

    DCImageUploader() = default;
    ~DCImageUploader() override;
    DCImageUploader(const DCImageUploader&) = delete;
    DCImageUploader& operator=(const DCImageUploader&) = delete;

    // The delegate is not retained.
    void uploadImage(const gfx::Image& image, DCImageUploaderDelegate* delegate);
    // No callback follows.
    void cancel();

    // The form body around the image bytes.
    static core::Data multipartBody(const std::vector<std::uint8_t>& imageBytes);

    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) override;
    void connectionDidReceiveData(net::URLConnection&, const core::Data& data) override;
    void connectionDidFinishLoading(net::URLConnection&) override;
    void connectionDidFailWithError(net::URLConnection&, const core::Error& error) override;

private:
    void finish(const std::string& text);

    DCImageUploaderDelegate* delegate_ = nullptr;
    core::Data receivedData_;
    double expectedContentLength_ = -1;
    std::shared_ptr<net::URLConnection> theConnection_;
};

#pragma once
// A loopback HTTP server on a thread and main context of its own, so that it answers a
// client that blocks the test's loop as well as one that runs on it. It records every
// request (method, path, query, headers, body) and answers through a handler, by default
// 200 with an empty body.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "OwnLoopThread.h"
#include "platform/net/URL.h"

typedef struct _SoupServer SoupServer;

namespace testsupport {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;  // as it came, without the "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string& name) const;
};

struct RecordedReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    bool stall = false;  // never answers
};

class RecordingServer {
public:
    using Handler = std::function<RecordedReply(const RecordedRequest&)>;
    explicit RecordingServer(Handler handler = {});
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    // "http://127.0.0.1:<port>"
    const std::string& base() const { return base_; }
    net::URL url(const std::string& pathAndQuery) const;
    std::vector<RecordedRequest> requests() const;
    void setHandler(Handler handler);

private:
    SoupServer* server_ = nullptr;
    std::string base_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    Handler handler_;
    std::unique_ptr<OwnLoopThread> thread_;  // last: it ends first
};

}  // namespace testsupport

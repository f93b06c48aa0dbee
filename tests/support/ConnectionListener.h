#pragma once
// A listener on 127.0.0.1 that accepts every TCP connection, counts it and closes it, on a
// thread and main context of its own: it answers no request, so whatever reaches it, a
// request, a connection opened ahead of one (a preconnect) or one held open, counts alike.
// For the checks that content from outside (book pages, descriptions, definitions) reaches no
// host at all.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OwnLoopThread.h"

typedef struct _GSocketService GSocketService;

namespace testsupport {

class ConnectionListener {
public:
    ConnectionListener();
    ~ConnectionListener();
    ConnectionListener(const ConnectionListener&) = delete;
    ConnectionListener& operator=(const ConnectionListener&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Markup that asks for a connection to the listener ahead of any request, which no
    // content policy holds back: a preconnect and a DNS prefetch, with a preload and a prefetch.
    std::string connectingLinks() const;
    // The connections accepted so far, apart from the test's own (see touch).
    int connections() const;
    // Connects once from the test itself and waits until the listener has accepted that
    // connection: every connection made to it before is counted by then (they are accepted in
    // the order they came). False when it was not accepted within the time.
    bool touch(double timeout = 10);

private:
    GSocketService* service_ = nullptr;
    int port_ = 0;
    mutable std::mutex mutex_;
    // The client port of each accepted connection, and of the test's own.
    std::vector<int> accepted_;
    std::vector<int> own_;
    std::unique_ptr<OwnLoopThread> thread_;  // last: it ends first
};

}  // namespace testsupport

#pragma once
// A loopback HTTP server that answers fixed replies by path and counts the requests, and a
// login source that answers every prompt: for the tests of everything that goes over HTTP,
// and for the benchmarks (which build this file too, so it uses no test framework).
#include <libsoup/soup.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FVAuthenticationCredentialSource.h"
#include "FVAuthenticationManager.h"
#include "FVBasicAuthenticationChallenge.h"
#include "FVBasicAuthenticationCredential.h"
#include "platform/core/MainLoop.h"
#include "platform/net/URL.h"

namespace testsupport {

// Answers every login prompt on the next turn of the loop, with the login or without
// (a cancelled prompt). Records the prompts' titles.
struct AnsweringSource : FVAuthenticationCredentialSource {
    std::optional<std::pair<std::string, std::string>> login;
    std::vector<std::string> titles;
    void authenticationManagerRequestsCredentialForChallenge(
        FVAuthenticationManager& manager, const std::shared_ptr<FVAuthenticationChallenge>& challenge,
        const std::shared_ptr<FVAuthenticationCredential>&, bool) override {
        if (auto* basic = dynamic_cast<FVBasicAuthenticationChallenge*>(challenge.get()))
            titles.push_back(basic->title());
        std::shared_ptr<FVAuthenticationCredential> credential;
        if (login) credential = std::make_shared<FVBasicAuthenticationCredential>(login->first, login->second);
        core::Timer::scheduled(0, false, [&manager, challenge, credential](core::Timer&) {
            manager.setCredential(credential, challenge, false);
        });
    }
    void authenticationManagerCancelsChallenge(FVAuthenticationManager&,
                                               const std::shared_ptr<FVAuthenticationChallenge>&) override {}
};

struct Reply {
    int status = 200;
    std::string contentType = "application/atom+xml";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool stall = false;    // never answers
    bool hold = false;     // answered when the test releases it
    std::string redirect;  // Location of a 302
    // Sends body over and over, in chunks, for as long as the client reads.
    bool endless = false;
};

// A request as the server received it.
struct Request {
    std::string method;
    std::string path;
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string& name) const;  // name without regard to case; empty when absent
    // The query's keys and values, percent-decoded as UTF-8 ("+" stays a plus), in order, repeats included.
    std::vector<std::pair<std::string, std::string>> queryItems() const;
};

// Paths under "/secure/" need the Basic login user "reader", password "secret".
class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void set(const std::string& path, Reply reply) { replies_[path] = std::move(reply); }
    // Answers a path by what each request asks (its query, say); wins over set().
    void respond(const std::string& path, std::function<Reply(const Request&)> responder) {
        responders_[path] = std::move(responder);
    }
    net::URL url(const std::string& path) const;
    std::string base() const { return base_; }
    int hits(const std::string& path) const;
    // Every request received, in order.
    const std::vector<Request>& requests() const { return requests_; }
    std::vector<Request> requestsFor(const std::string& path) const;
    // Held replies of a path that still wait (their clients may have gone).
    int held(const std::string& path) const;
    // Sends the oldest waiting held reply of the path; NO when none waits.
    bool release(const std::string& path);
    // How many held or stalled requests of the path the client has closed without an answer.
    int closedByClient(const std::string& path) const;
    // Bytes of endless bodies sent so far.
    std::size_t endlessBytesSent() const { return endlessSent_; }

private:
    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
    void sendEndless(SoupServerMessage* msg, const Reply& reply);
    SoupServer* server_ = nullptr;
    std::string base_;
    std::map<std::string, Reply> replies_;
    std::map<std::string, std::function<Reply(const Request&)>> responders_;
    std::map<std::string, int> hits_;
    std::vector<Request> requests_;
    struct Waiting;
    std::vector<std::shared_ptr<Waiting>> waiting_;
    void answer(SoupServerMessage* msg, const Reply& reply);
    std::size_t endlessSent_ = 0;
};

}  // namespace testsupport

#pragma once
// Servers on 127.0.0.1 and small real files for the catalog and download tests.
#include <libsoup/soup.h>

#include <functional>
#include <map>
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

namespace catalogtest {

// Answers every login prompt on the next turn of the loop, with the login or without.
struct AnsweringSource : FVAuthenticationCredentialSource {
    std::optional<std::pair<std::string, std::string>> login;
    std::vector<std::string> titles;
    void authenticationManagerRequestsCredentialForChallenge(FVAuthenticationManager& manager,
                                                             const std::shared_ptr<FVAuthenticationChallenge>& challenge,
                                                             const std::shared_ptr<FVAuthenticationCredential>&,
                                                             bool) override {
        if (auto* basic = dynamic_cast<FVBasicAuthenticationChallenge*>(challenge.get())) titles.push_back(basic->title());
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
    bool stall = false;  // never answers
    std::string redirect;  // Location of a 302
};

// A loopback HTTP server answering fixed replies by path; paths under "/secure/" need
// the Basic login user "reader", password "secret".
class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void set(const std::string& path, Reply reply) { replies_[path] = std::move(reply); }
    net::URL url(const std::string& path) const;
    std::string base() const { return base_; }
    int hits(const std::string& path) const;

private:
    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
    SoupServer* server_ = nullptr;
    std::string base_;
    std::map<std::string, Reply> replies_;
    std::map<std::string, int> hits_;
};

// A server that promises more bytes than it sends, then closes the connection.
class TruncatingServer {
public:
    explicit TruncatingServer(std::string sent, std::size_t promised);
    ~TruncatingServer();
    net::URL url(const std::string& path) const;

private:
    struct _GSocketService* service_ = nullptr;
    int port_ = 0;
    std::string sent_;
    std::size_t promised_;
};

// A small valid EPUB book (stored ZIP) with the title and author given.
std::string epub(const std::string& title, const std::string& author);
// A PNG of noise of the given side (a 120 px one is well over 20000 bytes).
std::string png(int side);

}  // namespace catalogtest

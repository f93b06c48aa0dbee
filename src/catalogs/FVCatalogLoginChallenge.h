#pragma once
// The login prompt for a server's challenge to a catalog or book download. Answered with
// a login, the request goes on with it; answered without one (the user cancelled, or no
// prompt could be shown), the request fails with the platform's "cancelled" error rather
// than reading the server's refusal as a feed or a book. Main thread only.
#include <memory>
#include <string>

#include "platform/net/URLAuthenticationChallenge.h"

class FVURLAuthenticationChallenge;

namespace FVCatalogLoginChallenge {

// A prompt for the connection's challenge. title replaces the server's title always, or
// only when the server gave none.
std::shared_ptr<FVURLAuthenticationChallenge> challengeFor(
    const std::shared_ptr<net::URLAuthenticationChallenge>& challenge, const std::string& title, bool alwaysTitle);

}  // namespace FVCatalogLoginChallenge

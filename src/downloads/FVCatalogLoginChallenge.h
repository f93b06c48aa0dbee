#pragma once
// The login prompt for a server's challenge to a catalog or book download. Answered with
// a login, the request goes on with it; answered without one (the user cancelled, or no
// prompt could be shown), the request fails with the platform's "cancelled" error rather
// than reading the server's refusal as a feed or a book. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/URLAuthenticationChallenge.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLResponse.h"

class FVURLAuthenticationChallenge;

namespace FVCatalogLoginChallenge {

// A prompt for the connection's challenge. title replaces the server's title always, or
// only when the server gave none. declined runs when the prompt is answered without a
// login, before the connection hears of it (its failure may be reported at once).
std::shared_ptr<FVURLAuthenticationChallenge> challengeFor(
    const std::shared_ptr<net::URLAuthenticationChallenge>& challenge, const std::string& title, bool alwaysTitle,
    std::function<void()> declined = {});

// Takes back a prompt that still waits for its answer (its request is gone) and empties the slot.
void withdraw(std::shared_ptr<FVURLAuthenticationChallenge>& prompt);
// Cancels a connection and empties the slot; the connection reports nothing more.
void stopConnection(std::shared_ptr<net::URLConnection>& connection);
// The failure text of a server's refusal (status 400 or more): its "Folivo-Error-Message"
// header, else "Error: <status>". nullopt for any other status.
std::optional<std::string> refusalText(const net::URLResponse& response);

}  // namespace FVCatalogLoginChallenge

/*
 * Puts a relay between a server's login challenge and the prompt shown for it, so that the
 * prompt's answer can be changed before the connection gets it. Callers hold the prompt and the
 * connection in slots of their own, which the two clean-up functions empty before cancelling. An
 * HTTP refusal is turned into text to show.
 */
#include "FVCatalogLoginChallenge.h"

#include "FVAuthenticationManager.h"
#include "FVStringAdditions.h"
#include "FVURLAuthenticationChallenge.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"

namespace FVCatalogLoginChallenge {

std::shared_ptr<FVURLAuthenticationChallenge> challengeFor(
    const std::shared_ptr<net::URLAuthenticationChallenge>& challenge, const std::string& title, bool alwaysTitle,
    std::function<void()> declined) {
    // The prompt answers this stand-in, which passes a login on and turns "no login" into
    // a cancel of the connection's challenge.
    auto relay = std::make_shared<net::URLAuthenticationChallenge>(
        challenge->protectionSpace(), challenge->previousFailureCount(), challenge->failureResponse(),
        // Held until answered: a challenge dropped unanswered would go on without a login.
        [original = challenge, declined = std::move(declined)](net::URLAuthenticationChallenge::Answer answer,
                                                                const net::URLCredential* credential) {
            // UseCredential with a null credential falls through and counts as declined, like
            // every other answer.
            if (answer == net::URLAuthenticationChallenge::Answer::UseCredential && credential) {
                original->useCredential(*credential);
                return;
            }
            if (declined) declined();
            original->cancel();
        });
    auto prompt = std::make_shared<FVURLAuthenticationChallenge>(relay);
    if (alwaysTitle || prompt->title().empty()) prompt->setTitle(title);
    return prompt;
}

void withdraw(std::shared_ptr<FVURLAuthenticationChallenge>& prompt) {
    if (!prompt) return;
    // Emptied before the cancel, so code that the cancel runs finds no prompt here and a repeated
    // call returns at once.
    auto challenge = std::move(prompt);
    prompt.reset();
    if (challenge->challenge() && !challenge->challenge()->isAnswered())
        FVAuthenticationManager::sharedManager().cancelChallenge(challenge);
}

void stopConnection(std::shared_ptr<net::URLConnection>& connection) {
    if (!connection) return;
    auto stopped = std::move(connection);
    connection.reset();
    // Detached before the cancel, so the cancel has no delegate to call back.
    stopped->setDelegate(nullptr);
    stopped->cancel();
}

std::optional<std::string> refusalText(const net::URLResponse& response) {
    const int status = response.statusCode();
    if (status < 400) return std::nullopt;
    auto message = response.valueForHeader("Folivo-Error-Message");
    // A header of blanks alone counts as missing: status 404 then gives "Error: 404", in the
    // wording of the current language.
    if (message && !FVStringAdditions::stringByTrimmingWhitespace(*message).empty())
        return FVStringAdditions::stringByTrimmingWhitespace(*message);
    return core::fillPlaceholders(core::L("Error: %@"), {std::to_string(status)});
}

}  // namespace FVCatalogLoginChallenge

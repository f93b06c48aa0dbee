#pragma once
// Waits for checks that look at pictures or at what did not happen: a window whose views have
// come to rest before its picture is taken, and an answer that comes after something that must
// not answer.
#include "Settling.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace testsupport {

// Every view under this one shows its model: no fade or slide is under way.
inline bool atRest(const ui::View& view) {
    if (view.presentationAlpha() != view.alpha() || view.presentationFrame() != view.frame()) return false;
    for (const auto& sub : view.subviews())
        if (sub && !atRest(*sub)) return false;
    return true;
}

// Until the window's views have come to rest and it has been drawn since.
inline bool waitAtRest(ui::Window& window) {
    return core::runMainLoopUntil([&] { return atRest(window); }, 10) && waitUntilSettled(window);
}

// Sends a request of the test's own to the server and waits for its answer, then for the loop
// to be idle: a request sent before it would have been answered, and its answer taken up, by
// then. The server's answer may be an error page; any end of the request will do.
inline bool answeredAfter(const net::URL& url, double timeout = 10) {
    struct Ended : net::URLConnectionDelegate {
        bool ended = false;
        void connectionDidFinishLoading(net::URLConnection&) override { ended = true; }
        void connectionDidFailWithError(net::URLConnection&, const core::Error&) override { ended = true; }
    } ended;
    auto connection = net::URLConnection::connectionWithRequest(net::URLRequest(url), &ended);
    const bool answered = core::runMainLoopUntil([&] { return ended.ended; }, timeout);
    if (connection) connection->cancel();
    return answered && waitUntilIdle();
}

}  // namespace testsupport

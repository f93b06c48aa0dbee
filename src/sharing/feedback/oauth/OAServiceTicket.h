#pragma once
// What a fetch came to: the request, the response (when one came) and whether its status
// was below 400.
#include <memory>
#include <optional>

#include "OAMutableURLRequest.h"
#include "platform/net/URLResponse.h"

struct OAServiceTicket {
    std::shared_ptr<OAMutableURLRequest> request;
    std::optional<net::URLResponse> response;
    bool didSucceed = false;
};

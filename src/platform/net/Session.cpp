#include "platform/net/Session.h"

#include <libsoup/soup.h>

#include "platform/net/NetService.h"

namespace net {

SoupSession* Session::shared() {
    static SoupSession* session = [] {
        // No session-wide time-out: each request carries its own idle time-out. No
        // session User-Agent either: libsoup would replace the request's own.
        // Screens run several small downloads to one host at once (three thumbnails per list,
        // besides a feed and a book); libsoup's default of two per host would queue them.
        // Computers found on the local network are named in ".local".
        installLocalNameResolver();
        SoupSession* s =
            soup_session_new_with_options("timeout", 0u, "max-conns-per-host", 8, "max-conns", 64, nullptr);
        soup_session_add_feature(s, SOUP_SESSION_FEATURE(cookieJar()));
        return s;
    }();
    return session;
}

SoupCookieJar* Session::cookieJar() {
    static SoupCookieJar* jar = soup_cookie_jar_new();
    return jar;
}

}  // namespace net

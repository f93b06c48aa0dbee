#pragma once
// The one HTTP session of the process (libsoup): connections, the credentials given to
// servers during this run, and a cookie jar kept in memory. Main thread only.
typedef struct _SoupSession SoupSession;
typedef struct _SoupCookieJar SoupCookieJar;

namespace net {

class Session {
public:
    static SoupSession* shared();
    static SoupCookieJar* cookieJar();
};

}  // namespace net

#pragma once
// A topic-list reply of the feedback community in its JSON shape: the page's topics under
// "data" and the number of all topics under "total". A content text, when given, makes each
// topic as long as real ones with a description.
#include <string>

namespace testsupport {

inline std::string topicListReply(int count, int total, const std::string& content = {}) {
    std::string reply = "{\"total\":" + std::to_string(total) + ",\"data\":[";
    for (int i = 0; i < count; ++i) {
        if (i) reply += ",";
        reply += "{\"id\":" + std::to_string(1000 + i) + ",\"subject\":\"Topic \\\"" + std::to_string(i) +
                 "\\\" caf\\u00e9\",\"style\":\"idea\",\"me_too_count\":3,\"follower_count\":4,\"reply_count\":5,"
                 "\"created_at\":\"2010/05/03 12:00:00 +0200\",\"author\":{\"name\":\"Ann\",\"avatar\":null},"
                 "\"active\":true,\"score\":-1.5e2,\"tags\":[\"a\",\"b\"]";
        if (!content.empty()) reply += ",\"content\":\"" + content + "\"";
        reply += "}";
    }
    return reply + "]}";
}

}  // namespace testsupport

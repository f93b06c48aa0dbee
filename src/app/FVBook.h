#pragma once
// Placeholder until the real FVBook record is built: the fields the shell reads.
#include <cstdint>
#include <string>

class FVBook {
public:
    std::int64_t objectId = 0;
    std::string title;
    std::string author;
    std::string uuid;
    std::string description;
    std::string path;
};

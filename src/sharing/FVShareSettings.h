#pragma once
// The sharing services' settings as text: a service address is a base (scheme, host, port)
// that a path is put after, so its trailing slashes go; anything that is not text reads "".
#include <string>

class FVShareSettings {
public:
    static std::string text(const std::string& key);
    static std::string baseAddress(const std::string& key);
};

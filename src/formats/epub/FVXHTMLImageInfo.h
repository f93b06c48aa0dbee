#pragma once
// The images of a section in document order, with the anchors that point at them.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

struct FVXHTMLImageInfo {
    // Parallel lists: each image's source and alternative text ("" when it has none).
    std::vector<std::string> imageSrcs;
    std::vector<std::string> imageAlts;
    // Anchor name → the index of the image that follows it.
    std::map<std::string, std::size_t> imageAnchorIndexes;
    // The names of imageAnchorIndexes in document order (each once): of two anchors at the same
    // image, the first in the document names it.
    std::vector<std::string> imageAnchorOrder;
};

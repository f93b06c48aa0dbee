#include "FVXHTMLRenderInfo.h"

std::string FVXHTMLRenderInfo::combinedHeadStyles() const {
    std::string all;
    for (const auto& style : headStyles) all += style;
    return all;
}

/*
 * Cuts a section's file name at its last dot; a name without one stays whole.
 */
#include "FVPMLSection.h"

std::string FVPMLSection::identifier() const {
    std::size_t dot = fileName_.rfind('.');
    return dot == std::string::npos ? fileName_ : fileName_.substr(0, dot);
}

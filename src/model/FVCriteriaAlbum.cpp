/*
 * Copies the value into the base's name before moving it into bookValue_.
 */
#include "FVCriteriaAlbum.h"

FVCriteriaAlbum::FVCriteriaAlbum(std::string bookValue, int property, int sort)
    : FVAlbum(0, bookValue, sort), property_(property), bookValue_(std::move(bookValue)) {}

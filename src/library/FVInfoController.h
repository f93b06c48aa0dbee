#pragma once
// Placeholder until the real FVInfoController (the Info tab) is built.
#include "FVPlaceholderViewController.h"

class FVInfoController : public FVPlaceholderViewController {
public:
    FVInfoController() : FVPlaceholderViewController("Help and credits will be shown here.") {}
    // Opens the feedback community; until it exists, only counted.
    void presentGetSatisfactionController(bool animated) {
        (void)animated;
        ++feedbackRequests_;
    }
    int feedbackRequests_ = 0;
};

#include "DCSatisfactionRemoteViewController.h"

void DCSatisfactionRemoteViewController::viewDidLoad() {
    addCornerButton("Done", 1, [this] { doneAction(); });
}

void DCSatisfactionRemoteViewController::doneAction() {
    if (presentingViewController()) dismissModalViewControllerAnimated(true);
}

#pragma once
// Placeholder until the real FVTipManager (start-up tips) and the crash guard are built.
class FVTipManager {
public:
    static FVTipManager& defaultManager();
    void showTip() { ++shown_; }
    int shown_ = 0;
};

// Installs the crash guard. Until the guard exists, the platform's catch at callback
// boundaries logs the exception and goes on.
void InstallUncaughtExceptionHandler();

#include "FVTipManager.h"

FVTipManager& FVTipManager::defaultManager() {
    static FVTipManager* manager = new FVTipManager();
    return *manager;
}

void InstallUncaughtExceptionHandler() {}

/*
 * Builds the shared manager on the first call and leaves it allocated at exit.
 */
#include "FVAuthenticationManager.h"

FVAuthenticationManager& FVAuthenticationManager::sharedManager() {
    static FVAuthenticationManager* manager = new FVAuthenticationManager();
    return *manager;
}

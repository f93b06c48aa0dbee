#include "FVBasicAuthenticationChallengeInput.h"

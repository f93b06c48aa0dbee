#include "FVAuthenticationCredential.h"

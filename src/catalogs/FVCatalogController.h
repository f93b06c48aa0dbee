#pragma once
// The screen of a feed; its stand-in lives with the Get Books tab's until the real one comes.
#include "FVGetBooksController.h"

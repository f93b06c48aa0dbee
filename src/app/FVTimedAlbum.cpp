#include "FVTimedAlbum.h"

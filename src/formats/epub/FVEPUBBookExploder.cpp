/*
 * Passes the unpacking on to the EPUB content; null or other content does nothing.
 */
#include "FVEPUBBookExploder.h"

#include "FVEPUBBookContent.h"

void FVEPUBBookExploder::explodeInternal() {
    if (auto* content = dynamic_cast<FVEPUBBookContent*>(bookContent().get()))
        content->explodeToDirectory(directory(), copy(), this);
}

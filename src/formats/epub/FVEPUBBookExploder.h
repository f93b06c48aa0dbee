#pragma once
// Unpacks an EPUB book's ZIP file into its directory and moves the content there. Its
// work runs on the unpacking thread (see FVBookExploder).
#include "FVBookExploder.h"

class FVEPUBBookExploder : public FVBookExploder {
public:
    using FVBookExploder::FVBookExploder;

protected:
    void explodeInternal() override;
};

// The eReader test writer, built into this test program as well: the conversion tests make
// their books with it.
#include "../ereader/PalmWriter.cpp"

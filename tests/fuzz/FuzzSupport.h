#pragma once
// What the fuzz targets share: silence for the program's log (a parser refusing bad input
// logs every time, which would drown libFuzzer's own output) and a scratch folder of the
// process's own for the parsers that read files.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Once per process; later calls do nothing.
void quietLogs();
// A folder of this process, made on first use and removed at exit; in memory where the
// machine has a memory-backed folder.
const std::string& scratchFolder();
// The same on disk, in the temporary folder: for targets whose inputs may unpack to
// gigabytes, which must not fill the machine's memory.
const std::string& diskScratchFolder();
// Empties the folder, making it when it is missing.
void clearFolder(const std::string& path);
// Writes the bytes to a file of that name in the scratch folder; its path, or empty.
std::string writeScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz

/*
 * Creates the database file if missing and proves it opens for reading and writing, then closes it
 * again.
 */
#include "db/FMDatabase.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool FMDatabase::open() {
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        lastError_ = std::string("unable to open database file: ") + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

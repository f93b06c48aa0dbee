// Runs a program with mounts of its own, so that an end-to-end check meets a disk that is
// really full or a folder that really cannot be written, without privileges and without
// touching anyone else's files:
//
//   own_mounts [--disk DIR BYTES] [--leave BYTES] [--files-left COUNT] [--read-only DIR]...
//              -- PROGRAM ARGS...
//   own_mounts --probe
//
// It enters a user namespace of its own (its uid and gid map to themselves) with a mount
// namespace of its own. --disk makes DIR a new filesystem (tmpfs) of BYTES that holds a copy
// of what DIR held; --leave fills that filesystem with the file DIR/ballast until only about
// BYTES are free, and --files-left lets it take only COUNT more files or folders; --read-only
// makes DIR read-only (a read-only bind mount: it stops root too, where permissions do not).
// Then PROGRAM runs in place of this process, with the same id, so
// the test reaches the program's view of its files through /proc/<id>/root. The mounts end
// with the program. --probe only says (exit status 0) whether all of this can be done here.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kCannot = 125;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "own_mounts: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(kCannot);
}

void writeTo(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) die("writing " + path);
    ::close(fd);
}

void enterOwnNamespaces() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) die("no user and mount namespace of our own");
    writeTo("/proc/self/setgroups", "deny");
    writeTo("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    writeTo("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    // Nothing done here reaches the mounts of the rest of the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) die("making the mounts private");
}

void makeDisk(const std::string& dir, const std::string& bytes) {
    // The folder's old contents stay reachable through this handle once the new filesystem
    // covers them.
    const int old = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (old < 0) die("opening " + dir);
    const std::string options = "size=" + bytes + ",mode=0755";
    if (::mount("own_mounts", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        die("mounting a filesystem of " + bytes + " bytes on " + dir);
    std::error_code ec;
    fs::copy("/proc/self/fd/" + std::to_string(old) + "/.", dir,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        errno = ec.value();
        die("copying what " + dir + " held onto its new filesystem");
    }
    ::close(old);
}

void leaveFree(const std::string& dir, long long bytes) {
    const std::string path = dir + "/ballast";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) die("making " + path);
    std::vector<char> block(1 << 16, 'b');
    for (std::size_t size = block.size(); size > 0; size /= 2)
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    const off_t end = ::lseek(fd, 0, SEEK_END);
    const off_t keep = end - static_cast<off_t>(bytes);
    if (keep < 0 || ::ftruncate(fd, keep) != 0) die("shortening " + path);
    ::close(fd);
}

// A full disk may have no room for a new file or folder either (ext4's blocks of folders): the
// filesystem keeps only count more of them.
void leaveFreeFiles(const std::string& dir, unsigned long long count) {
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) die("measuring " + dir);
    const std::string options = "nr_inodes=" + std::to_string(st.f_files - st.f_ffree + count);
    if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        die("keeping " + std::to_string(count) + " more files on " + dir);
}

void makeReadOnly(const std::string& dir) {
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) die("binding " + dir);
    // A remount keeps the flags the mount underneath has locked for this namespace.
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) die("reading the flags of " + dir);
    unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
    if (st.f_flag & ST_NOSUID) flags |= MS_NOSUID;
    if (st.f_flag & ST_NODEV) flags |= MS_NODEV;
    if (st.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
    if (st.f_flag & ST_NOATIME) flags |= MS_NOATIME;
    if (st.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
    if (st.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    if (::mount(nullptr, dir.c_str(), nullptr, flags, nullptr) != 0) die("making " + dir + " read-only");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--probe") {
        enterOwnNamespaces();
        char dir[] = "/tmp/own_mounts-probe-XXXXXX";
        if (!::mkdtemp(dir)) die("making a folder to probe with");
        const bool mounted = ::mount("own_mounts", dir, "tmpfs", MS_NOSUID | MS_NODEV, "size=65536") == 0;
        const int saved = errno;
        if (mounted) ::umount(dir);
        ::rmdir(dir);
        errno = saved;
        if (!mounted) die("mounting a small filesystem");
        return 0;
    }
    enterOwnNamespaces();
    std::size_t i = 0;
    std::string disk;
    for (; i < args.size() && args[i] != "--"; ++i) {
        const std::string& a = args[i];
        const bool more = i + 1 < args.size();
        if (a == "--disk" && i + 2 < args.size()) {
            disk = args[i + 1];
            makeDisk(disk, args[i + 2]);
            i += 2;
        } else if (a == "--leave" && more && !disk.empty()) {
            leaveFree(disk, std::atoll(args[++i].c_str()));
        } else if (a == "--files-left" && more && !disk.empty()) {
            leaveFreeFiles(disk, std::strtoull(args[++i].c_str(), nullptr, 10));
        } else if (a == "--read-only" && more) {
            makeReadOnly(args[++i]);
        } else {
            std::fprintf(stderr, "own_mounts: cannot use the argument %s here\n", a.c_str());
            return kCannot;
        }
    }
    if (i + 1 >= args.size()) {
        std::fprintf(stderr, "own_mounts: no program after --\n");
        return kCannot;
    }
    std::vector<char*> program;
    for (std::size_t j = i + 1; j < args.size(); ++j) program.push_back(args[j].data());
    program.push_back(nullptr);
    ::execvp(program[0], program.data());
    die(std::string("starting ") + program[0]);
}

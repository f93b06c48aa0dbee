#include "FVCBRTranslator.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "FVBookExploder.h"
#include "FVBookTypeRecognizer.h"
#include "FVStringAdditions.h"
#include "epub/FVEPUBBookContent.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/gfx/Image.h"
#include "zip/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kErrorDomain = "FVCBRTranslator";
constexpr std::size_t kBlockSize = 64 * 1024;
// The files the package is made of: an archive entry under one of these names would be
// overwritten by them, or stop them from being written.
const std::set<std::string> kReservedNames{"mimetype", "META-INF", "comicbook.opf", "comicbook.xhtml"};
const std::set<std::string> kPictureExtensions{"jpg", "jpeg", "gif", "png", "svg", "tif", "tiff"};

const char* const kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles>\n"
    "<rootfile full-path=\"comicbook.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "</rootfiles>\n"
    "</container>";

// One extraction at a time in the process, as the archive tool this stands in for allowed.
std::mutex gExtractionMutex;

core::Error failure(const std::string& description) { return core::Error{kErrorDomain, 0, description}; }

core::Error damaged(const std::string& why) {
    return failure(core::fillPlaceholders(core::L("The archive is damaged: %@"), {why}));
}

std::vector<std::string> components(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (true) {
        std::size_t slash = name.find('/', i);
        parts.push_back(name.substr(i, slash == std::string::npos ? std::string::npos : slash - i));
        if (slash == std::string::npos) break;
        i = slash + 1;
    }
    return parts;
}

// Names that could lead out of the folder or mean nothing as a file: absolute, with NUL,
// with an empty, "." or ".." component.
bool isUnsafeName(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return true;
    for (const auto& part : components(name))
        if (part.empty() || part == "." || part == "..") return true;
    return false;
}

// Archivers put hidden companions ("._01.jpg") beside the pictures; they are no pages.
bool isHiddenName(const std::string& name) { return core::Paths::lastComponent(name).starts_with("."); }

// Every byte outside the unreserved characters and "/" escaped, so that "#", "?", "%" and
// "&" in a file name stay part of the name in a link.
std::string escapedPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string xml(const std::string& s) { return FVStringAdditions::stringByEscapingXMLEntities(s); }

// One regular file of the archive, in archive order, and where it goes below the target.
struct Member {
    std::string name;
    std::uint64_t size = 0;
    std::string destination;
};

// Flat while the last components are distinct; when two entries would get the same name,
// every entry keeps its folders, so that no page overwrites another.
void planDestinations(std::vector<Member>& members) {
    std::set<std::string> seen;
    bool clash = false;
    for (const auto& m : members)
        if (!seen.insert(core::Paths::lastComponent(m.name)).second) clash = true;
    for (auto& m : members) m.destination = clash ? m.name : core::Paths::lastComponent(m.name);
}

// Which regular files are unpacked at all: those with a safe, visible name.
bool admits(const std::string& name, const std::string& book) {
    if (isUnsafeName(name)) {
        core::log("Converting " + book + ": skipped the entry \"" + name +
                  "\", whose name is not a plain path inside the book");
        return false;
    }
    return !isHiddenName(name);
}

// The files and folders one conversion made, removed again when it fails.
class Extraction {
public:
    Extraction(std::string target, std::string book, std::function<bool()> canceled)
        : target_(std::move(target)), book_(std::move(book)), canceled_(std::move(canceled)) {}

    bool canceled() const { return canceled_(); }
    const std::string& target() const { return target_; }

    // Unpacked so far, against the books' cap.
    bool addBytes(std::size_t n) {
        total_ += n;
        return total_ <= FVBookExploder::MaxUnpackedSize;
    }

    // A new file for the member; -1 when it is skipped (a package name, a duplicate, a place
    // that cannot be made or lies outside the folder).
    int open(const Member& m) {
        const std::string& dest = m.destination;
        if (kReservedNames.count(components(dest).front())) {
            core::log("Converting " + book_ + ": skipped the entry \"" + m.name + "\", named as a package file");
            return -1;
        }
        if (!written_.insert(dest).second) return -1;  // the first of equal names wins
        const std::string file = core::Paths::join(target_, dest);
        const std::string folder = core::Paths::deletingLastComponent(file);
        if (!makeFolders(folder)) return -1;
        if (!FVEPUBBookContent::pathStaysInsideDirectory(target_, file)) {
            core::log("Converting " + book_ + ": skipped the entry \"" + m.name + "\", which leads outside the folder");
            return -1;
        }
        // A file left by an earlier, interrupted conversion is replaced; the new one is made
        // afresh, never through a link found at its name.
        ::unlink(file.c_str());
        int fd;
        do {
            fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) files_.push_back(file);
        return fd;
    }

    // Drops the file just opened (an entry that could not be read whole).
    void discardLast() {
        if (files_.empty()) return;
        ::unlink(files_.back().c_str());
        files_.pop_back();
    }

    void removeAll() {
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) ::unlink(it->c_str());
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) ::rmdir(it->c_str());
        files_.clear();
        folders_.clear();
        written_.clear();
    }

private:
    bool makeFolders(const std::string& folder) {
        if (core::Paths::isDirectory(folder)) return true;
        std::vector<std::string> missing;
        for (std::string f = folder; f.size() > target_.size() && !core::Paths::exists(f);
             f = core::Paths::deletingLastComponent(f))
            missing.push_back(f);
        if (!core::Paths::createDirectories(folder)) return false;
        folders_.insert(folders_.end(), missing.rbegin(), missing.rend());
        return true;
    }

    std::string target_;
    std::string book_;
    std::function<bool()> canceled_;
    std::uint64_t total_ = 0;
    std::set<std::string> written_;
    std::vector<std::string> files_;
    std::vector<std::string> folders_;
};

bool writeAll(int fd, const void* bytes, std::size_t length) {
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

enum class Copied { Done, Unreadable, CannotWrite, TooLarge, Canceled };

// Streams one entry into its file a block at a time. read answers the bytes read, 0 at the
// end and a negative number for an entry that cannot be read.
Copied copyInto(int fd, Extraction& extraction, const std::function<long(void*, std::size_t)>& read) {
    std::vector<char> buffer(kBlockSize);
    Copied result = Copied::Done;
    while (true) {
        if (extraction.canceled()) {
            result = Copied::Canceled;
            break;
        }
        long n = read(buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            result = Copied::Unreadable;
            break;
        }
        if (!extraction.addBytes(static_cast<std::size_t>(n))) {
            result = Copied::TooLarge;
            break;
        }
        if (!writeAll(fd, buffer.data(), static_cast<std::size_t>(n))) {
            result = Copied::CannotWrite;
            break;
        }
    }
    if (::close(fd) != 0 && result == Copied::Done) result = Copied::CannotWrite;
    if (result != Copied::Done) extraction.discardLast();
    return result;
}

// How a copy ends the unpacking: a file that cannot be written and the cap fail it, a cancel
// ends it without an error; nullopt when the unpacking goes on.
std::optional<std::optional<core::Error>> endOfUnpacking(Copied copied, const Member& m) {
    switch (copied) {
        case Copied::CannotWrite:
            return std::optional<core::Error>(
                failure(core::fillPlaceholders(core::L("Cannot write \"%@\"."), {m.destination})));
        case Copied::TooLarge:
            return std::optional<core::Error>(failure(FVBookExploder::unpackedSizeError()));
        case Copied::Canceled:
            return std::optional<core::Error>();
        case Copied::Done:
        case Copied::Unreadable:
            break;
    }
    return std::nullopt;
}

// Reads one entry's bytes: the bytes read, 0 at the end, negative when it cannot be read.
using EntryReader = std::function<long(void*, std::size_t)>;

// Unpacks the members in order, each through the reader that open gives it (none: the
// member is skipped). An entry that cannot be read whole leaves no file and the others go
// on; a file that cannot be written, the cap and a cancel end the unpacking.
std::optional<core::Error> copyMembers(const std::vector<Member>& members, Extraction& extraction,
                                       const std::string& book,
                                       const std::function<std::optional<EntryReader>(const Member&)>& open) {
    for (const auto& m : members) {
        if (extraction.canceled()) return std::nullopt;
        auto read = open(m);
        if (!read) continue;
        int fd = extraction.open(m);
        if (fd < 0) continue;
        const Copied copied = copyInto(fd, extraction, *read);
        if (copied == Copied::Unreadable)
            core::log("Converting " + book + ": the entry \"" + m.name + "\" is damaged");
        if (auto end = endOfUnpacking(copied, m)) return *end;
    }
    return std::nullopt;
}

// --- ZIP ------------------------------------------------------------------------------------

std::optional<core::Error> unpackZip(const std::string& path, Extraction& extraction, const std::string& book) {
    auto archive = ZipArchive::archiveWithFile(path);
    if (!archive || !archive->entries()) return damaged(core::L("its table of contents cannot be read."));
    std::vector<std::string> names = *archive->entries();
    const std::vector<std::uint32_t> sizes = archive->sizes().value_or(std::vector<std::uint32_t>());
    // The reader holds every entry to the size its directory gives, so the sum bounds what
    // unpacking can write before anything is written.
    std::map<std::string, std::uint32_t> sizeOf;
    for (std::size_t i = 0; i < names.size() && i < sizes.size(); ++i) sizeOf.emplace(names[i], sizes[i]);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::vector<Member> members;
    std::uint64_t total = 0;
    for (const auto& name : names) {
        if (core::hasSuffix(name, "/") || !admits(name, book)) continue;
        members.push_back({name, sizeOf[name], {}});
        total += sizeOf[name];
    }
    if (total > FVBookExploder::MaxUnpackedSize) return failure(FVBookExploder::unpackedSizeError());
    planDestinations(members);

    return copyMembers(members, extraction, book, [&](const Member& m) -> std::optional<EntryReader> {
        // An entry that cannot be read leaves no file; the other pages are still worth having.
        std::shared_ptr<ZipArchive::Entry> entry = archive->entryNamed(m.name);
        if (!entry) {
            core::log("Converting " + book + ": the entry \"" + m.name + "\" cannot be read");
            return std::nullopt;
        }
        return EntryReader([entry](void* b, std::size_t n) { return entry->read(b, n); });
    });
}

// --- RAR ------------------------------------------------------------------------------------

class RarReader {
public:
    explicit RarReader(const std::string& path) : archive_(archive_read_new()) {
        if (!archive_) return;
        // Only RAR: a file that starts "Rar!" is not to be read as anything else.
        archive_read_support_format_rar(archive_);
        archive_read_support_format_rar5(archive_);
        opened_ = archive_read_open_filename(archive_, path.c_str(), kBlockSize) == ARCHIVE_OK;
    }
    ~RarReader() {
        if (archive_) archive_read_free(archive_);
    }
    RarReader(const RarReader&) = delete;
    RarReader& operator=(const RarReader&) = delete;

    bool opened() const { return opened_; }
    std::string error() const {
        const char* s = archive_ ? archive_error_string(archive_) : nullptr;
        return s && *s ? std::string(s) : std::string(core::L("it cannot be read."));
    }

    // The next header: 1 read, 0 at the end, -1 on a damaged archive.
    int next(archive_entry** entry) {
        int r = archive_read_next_header(archive_, entry);
        if (r == ARCHIVE_EOF) return 0;
        if (r == ARCHIVE_OK || r == ARCHIVE_WARN) return 1;
        return -1;
    }
    long read(void* buffer, std::size_t length) {
        la_ssize_t n = archive_read_data(archive_, buffer, length);
        return n < 0 ? -1 : static_cast<long>(n);
    }

    // A regular file that is not a link to another entry; its name in UTF-8.
    static std::optional<std::string> regularFileName(archive_entry* entry) {
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return std::nullopt;
        const char* name = archive_entry_pathname_utf8(entry);
        if (!name) name = archive_entry_pathname(entry);
        if (!name) return std::nullopt;
        return std::string(name);
    }

private:
    archive* archive_;
    bool opened_ = false;
};

// Solid RAR 4 archives, common among comics, are refused by libarchive; the unar program
// reads them. It runs with its own arguments only (no shell) into a fresh folder inside the
// book's folder, under a time limit; what it wrote is then taken as an archive's entries
// are: regular files only, by the same names rules and the same cap. The cap holds while it
// runs too: lsar's listing is read first and an archive that states too much is refused
// before anything is written, and what unar has written is measured on a short poll and the
// program ended past the cap (a small archive of a highly compressible stream would
// otherwise fill the disk before the sizes were compared).
constexpr const char* kUnarProgram = "unar";
constexpr const char* kListingProgram = "lsar";
constexpr auto kUnarTimeLimit = std::chrono::minutes(5);
constexpr auto kListingTimeLimit = std::chrono::minutes(1);
constexpr auto kWrittenPoll = std::chrono::milliseconds(200);
// More than any archive's listing, so a listing that runs on is cut.
constexpr std::size_t kMaxListing = 64u << 20;

bool refusedAsSolid(const std::string& reason) { return reason.find("solid") != std::string::npos; }

// A run of one of the archive tools: its own arguments, standard input empty, standard
// output to out (or nowhere), standard error nowhere.
class ToolRun {
public:
    ToolRun(const char* program, std::vector<std::string> args, bool captureOutput) {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int pipeFds[2] = {-1, -1};
        if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
            error_ = errno;
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (captureOutput)
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        error_ = ::posix_spawnp(&pid_, program, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (captureOutput) {
            ::close(pipeFds[1]);
            if (error_ == 0) {
                out_ = pipeFds[0];
                ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
            } else {
                ::close(pipeFds[0]);
            }
        }
        if (error_ != 0) pid_ = 0;
    }
    ~ToolRun() {
        kill();
        if (out_ >= 0) ::close(out_);
    }
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    // 0 when it started, else why not (an errno value).
    int startError() const { return error_; }
    const std::string& output() const { return output_; }
    bool outputCut() const { return outputCut_; }

    // Whether it has ended (its status then in status()); reads what it wrote meanwhile.
    bool ended() {
        drainOutput();
        if (!pid_) return true;
        const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            pid_ = 0;
            drainOutput();
            return true;
        }
        return false;
    }
    bool succeeded() const { return !pid_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
    void kill() {
        if (!pid_) return;
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
    }

private:
    void drainOutput() {
        if (out_ < 0) return;
        char buffer[kBlockSize];
        while (true) {
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (output_.size() + static_cast<std::size_t>(n) > kMaxListing) {
                outputCut_ = true;
                kill();
                break;
            }
            output_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = 0;
    int status_ = 0;
    int error_ = 0;
    int out_ = -1;
    std::string output_;
    bool outputCut_ = false;
};

// The sum of the entries' sizes that lsar's JSON listing states ("XADFileSize": n), or
// nullopt when there is no usable listing (no program, a refusal, a listing cut short).
std::optional<std::uint64_t> statedSizeOfListing(const std::string& source, Extraction& extraction) {
    ToolRun run(kListingProgram, {"-j", source}, true);
    if (run.startError() != 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + kListingTimeLimit;
    while (!run.ended()) {
        if (extraction.canceled() || std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!run.succeeded() || run.outputCut()) return std::nullopt;
    static const std::string key = "\"XADFileSize\"";
    const std::string& text = run.output();
    std::uint64_t total = 0;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        at += key.size();
        while (at < text.size() && (text[at] == ' ' || text[at] == ':' || text[at] == '\n' || text[at] == '\t'))
            ++at;
        std::uint64_t size = 0;
        bool digits = false;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            digits = true;
            if (size > (UINT64_MAX - 9) / 10) return FVBookExploder::MaxUnpackedSize + 1;  // beyond any cap
            size = size * 10 + static_cast<std::uint64_t>(text[at++] - '0');
        }
        if (!digits) continue;
        total += size;
        if (total > FVBookExploder::MaxUnpackedSize) return total;
    }
    return total;
}

// The bytes the regular files below folder take as they state them (a sparse file counts
// whole), without following links.
std::uint64_t writtenBelow(const std::string& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code statError;
        if (it->is_regular_file(statError) && !it->is_symlink(statError)) {
            const std::uint64_t size = it->file_size(statError);
            if (!statError) total += size;
        }
    }
    return total;
}

std::optional<core::Error> unpackWithUnar(const std::string& path, Extraction& extraction, const std::string& book,
                                          const std::string& refusal) {
    std::error_code ec;
    const std::string source = fs::absolute(path, ec).string();
    if (auto stated = statedSizeOfListing(source, extraction); stated && *stated > FVBookExploder::MaxUnpackedSize) {
        core::log("Converting " + book + ": " + kListingProgram + " states " + std::to_string(*stated) +
                  " bytes of entries; refused before unpacking");
        return failure(FVBookExploder::unpackedSizeError());
    }
    if (extraction.canceled()) return std::nullopt;

    std::string pattern = core::Paths::join(extraction.target(), ".unar-XXXXXX");
    if (!::mkdtemp(pattern.data())) return damaged(refusal);
    const std::string fresh = pattern;
    struct RemoveFresh {
        std::string folder;
        ~RemoveFresh() { core::Paths::removeAll(folder); }
    } removeFresh{fresh};

    {
        ToolRun run(kUnarProgram, {"-q", "-D", "-o", fresh, source}, false);
        if (run.startError() != 0) {
            core::log("Converting " + book + ": " + kUnarProgram + " cannot be run: " + std::strerror(run.startError()));
            return damaged(refusal);
        }
        const auto deadline = std::chrono::steady_clock::now() + kUnarTimeLimit;
        auto nextMeasure = std::chrono::steady_clock::now() + kWrittenPoll;
        while (!run.ended()) {
            const auto now = std::chrono::steady_clock::now();
            if (extraction.canceled()) return std::nullopt;  // run ends it; removeFresh clears
            if (now > deadline) return damaged(core::L("it took too long to unpack."));
            if (now >= nextMeasure) {
                nextMeasure = now + kWrittenPoll;
                if (writtenBelow(fresh) > FVBookExploder::MaxUnpackedSize) {
                    run.kill();
                    core::log("Converting " + book + ": " + kUnarProgram +
                              " wrote more than a book may hold; it was stopped");
                    return failure(FVBookExploder::unpackedSizeError());
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!run.succeeded()) return damaged(refusal);
    }

    std::vector<Member> members;
    std::uint64_t total = 0;
    for (const auto& name : core::Paths::regularFilesBelow(fresh)) {
        if (!admits(name, book)) continue;
        std::error_code sizeError;
        const std::uint64_t size = fs::file_size(core::Paths::join(fresh, name), sizeError);
        if (sizeError) continue;
        members.push_back({name, size, {}});
        total += size;
    }
    if (total > FVBookExploder::MaxUnpackedSize) return failure(FVBookExploder::unpackedSizeError());
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
    planDestinations(members);
    return copyMembers(members, extraction, book, [&](const Member& m) -> std::optional<EntryReader> {
        const int in = ::open(core::Paths::join(fresh, m.name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) return std::nullopt;
        auto file = std::shared_ptr<int>(new int(in), [](int* fd) {
            ::close(*fd);
            delete fd;
        });
        return EntryReader([file](void* b, std::size_t n) -> long {
            ssize_t r;
            do {
                r = ::read(*file, b, n);
            } while (r < 0 && errno == EINTR);
            return r;
        });
    });
}

std::optional<core::Error> unpackRar(const std::string& path, Extraction& extraction, const std::string& book) {
    std::lock_guard lock(gExtractionMutex);
    // First the headers alone: which entries are pages, whether names clash, what the
    // archive claims it unpacks to, and whether anything is encrypted.
    std::vector<Member> members;
    std::vector<bool> admitted;
    {
        RarReader reader(path);
        auto refused = [&] {
            const std::string reason = reader.error();
            if (refusedAsSolid(reason)) return unpackWithUnar(path, extraction, book, reason);
            return std::optional<core::Error>(damaged(reason));
        };
        if (!reader.opened()) return refused();
        archive_entry* entry = nullptr;
        std::uint64_t total = 0;
        while (true) {
            if (extraction.canceled()) return std::nullopt;
            int r = reader.next(&entry);
            if (r == 0) break;
            if (r < 0) return refused();
            // libarchive still hands out an encrypted entry's bytes: refused here.
            if (archive_entry_is_encrypted(entry)) return failure(core::L("The archive is encrypted."));
            auto name = RarReader::regularFileName(entry);
            if (!name) continue;
            const bool take = admits(*name, book);
            admitted.push_back(take);
            if (!take) continue;
            const std::uint64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
            members.push_back({*name, size, {}});
            total += size;
        }
        if (total > FVBookExploder::MaxUnpackedSize) return failure(FVBookExploder::unpackedSizeError());
    }
    planDestinations(members);

    RarReader reader(path);
    if (!reader.opened()) return damaged(reader.error());
    archive_entry* entry = nullptr;
    std::size_t regular = 0, next = 0;
    while (true) {
        if (extraction.canceled()) return std::nullopt;
        int r = reader.next(&entry);
        if (r == 0) break;
        if (r < 0) return damaged(reader.error());
        if (archive_entry_is_encrypted(entry)) return failure(core::L("The archive is encrypted."));
        auto name = RarReader::regularFileName(entry);
        if (!name) continue;
        // The same archive read twice lists the same entries; anything else is a changed file.
        if (regular >= admitted.size()) return damaged(core::L("it changed while it was read."));
        if (!admitted[regular++]) continue;
        if (next >= members.size() || members[next].name != *name)
            return damaged(core::L("it changed while it was read."));
        const Member& m = members[next++];
        int fd = extraction.open(m);
        if (fd < 0) continue;
        const Copied copied = copyInto(fd, extraction, [&](void* b, std::size_t n) { return reader.read(b, n); });
        if (copied == Copied::Unreadable) {
            // The entries follow one another in one stream: what comes after is lost too.
            const std::string reason = reader.error();
            if (!refusedAsSolid(reason)) return damaged(reason);
            extraction.removeAll();
            return unpackWithUnar(path, extraction, book, reason);
        }
        if (auto end = endOfUnpacking(copied, m)) return *end;
    }
    return std::nullopt;
}

// --- the package ------------------------------------------------------------------------------

// The pictures below the folder in the order of their names' UTF-16 code units ("B.jpg"
// before "a.jpg").
std::vector<std::string> picturesBelow(const std::string& folder) {
    std::vector<std::pair<std::u16string, std::string>> keyed;
    for (auto& file : core::Paths::regularFilesBelow(folder)) {
        if (isHiddenName(file) || kReservedNames.count(components(file).front())) continue;
        if (!kPictureExtensions.count(core::toLower(core::Paths::extension(file)))) continue;
        keyed.emplace_back(core::toUtf16(file), std::move(file));
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> pictures;
    for (auto& k : keyed) pictures.push_back(std::move(k.second));
    return pictures;
}

std::string packageDocument(const std::vector<std::string>& pictures) {
    std::string opf =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"PrimaryID\">\n"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\" "
        "xmlns:folivo=\"urn:x-folivo:picture-book\">\n";
    opf += "<meta name=\"cover\" content=\"cover\"/>\n";
    opf += "<folivo:pictureBook content-mode=\"aspect-fit\" />\n";
    opf += "</metadata>\n<manifest>\n";
    opf += "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\" />\n";
    opf += "<item id=\"comicbook\" href=\"comicbook.xhtml\" media-type=\"application/xhtml+xml\" />\n";
    auto item = [](const std::string& id, const std::string& picture) {
        return "<item id=\"" + xml(id) + "\" href=\"" + xml(escapedPath(picture)) + "\" media-type=\"" +
               xml("image/" + core::Paths::extension(picture)) + "\" />\n";
    };
    for (const auto& picture : pictures) opf += item(picture, picture);
    opf += item("cover", pictures.front());
    opf += "</manifest>\n<spine toc=\"ncx\">\n<itemref idref=\"comicbook\" linear=\"yes\"/>\n</spine>\n</package>";
    return opf;
}

std::string pageDocument(const std::vector<std::string>& pictures) {
    std::string page =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>\n";
    for (const auto& picture : pictures) {
        std::string alt = picture.substr(0, picture.size() - core::Paths::extension(picture).size() - 1);
        page += "<img src=\"" + xml(escapedPath(picture)) + "\" alt=\"" + xml(alt) + "\"/>\n";
    }
    page += "</body></html>";
    return page;
}

}  // namespace

std::optional<std::string> FVCBRTranslator::contentTypeOfFile(const std::string& path,
                                                              const std::optional<core::Data>& data) {
    const std::string type = FVBookTypeRecognizer::mimeTypeForPath(path, path, data, nullptr);
    if (type == "application/x-cbr") return std::string("CBR");
    if (type == "application/x-cbz") return std::string("CBZ");
    return std::nullopt;
}

std::shared_ptr<FVCBRTranslator> FVCBRTranslator::translatorWithPath(const std::string& path,
                                                                     const std::string& targetDirectory,
                                                                     const std::string& cacheDirectory,
                                                                     const std::optional<core::Data>& data) {
    if (!contentTypeOfFile(path, data)) return nullptr;
    prepareTargetDirectory(targetDirectory);
    return std::shared_ptr<FVCBRTranslator>(new FVCBRTranslator(path, targetDirectory, cacheDirectory));
}

FVCBRTranslator::FVCBRTranslator(std::string path, std::string targetDirectory, std::string cacheDirectory)
    : path_(std::move(path)), targetDir_(std::move(targetDirectory)), cacheDir_(std::move(cacheDirectory)) {}

std::shared_ptr<FVBookContent> FVCBRTranslator::translateInternal(std::optional<core::Error>& error) {
    const std::string book = core::Paths::lastComponent(path_);
    Extraction extraction(targetDir_, book, [this] { return translateCanceled(); });
    auto fail = [&](std::optional<core::Error> why) -> std::shared_ptr<FVBookContent> {
        extraction.removeAll();
        error = std::move(why);
        return nullptr;
    };

    // The kind of archive is in its first bytes; the name may be wrong.
    char magic[4] = {};
    {
        std::ifstream in(path_, std::ios::binary);
        if (!in) return fail(damaged(core::L("it cannot be read.")));
        in.read(magic, sizeof magic);
    }
    std::optional<core::Error> unpackError;
    if (std::memcmp(magic, "Rar!", 4) == 0)
        unpackError = unpackRar(path_, extraction, book);
    else if (std::memcmp(magic, "PK", 2) == 0)
        unpackError = unpackZip(path_, extraction, book);
    else
        return fail(damaged(core::L("it is neither a RAR nor a ZIP archive.")));
    if (unpackError) return fail(unpackError);
    if (translateCanceled()) return fail(std::nullopt);

    const std::vector<std::string> named = picturesBelow(targetDir_);
    if (named.empty()) return fail(failure(core::L("The archive holds no pictures.")));
    // A page is a picture that decodes: one that does not would show as a blank page, and is left
    // out. JPEG pages decode at an eighth of their size here, which is enough to know.
    std::vector<std::string> pictures;
    for (const auto& picture : named) {
        if (translateCanceled()) return fail(std::nullopt);
        if (gfx::Image::fromFile(core::Paths::join(targetDir_, picture), 1))
            pictures.push_back(picture);
        else
            core::log("Converting " + book + ": left out the page \"" + picture + "\", which is no picture");
    }
    if (pictures.empty()) return fail(failure(core::L("The file is damaged or incomplete.")));

    // The package's own files replace whatever lies at their names (a left-over of an
    // interrupted conversion), never writing through it.
    auto write = [&](const std::string& relative, const std::string& text) {
        if (translateCanceled()) return false;
        const std::string file = core::Paths::join(targetDir_, relative);
        if (core::Paths::writeFileAtomically(file, text.data(), text.size())) return true;
        error = failure(core::fillPlaceholders(core::L("Cannot write \"%@\"."), {relative}));
        return false;
    };
    auto undo = [&] {
        for (const char* f : {"mimetype", "META-INF/container.xml", "comicbook.xhtml", "comicbook.opf"})
            ::unlink(core::Paths::join(targetDir_, f).c_str());
        ::rmdir(core::Paths::join(targetDir_, "META-INF").c_str());
        auto why = std::move(error);
        return fail(translateCanceled() ? std::nullopt : why);
    };
    if (!write("mimetype", "application/epub+zip")) return undo();
    if (translateCanceled() || !core::Paths::createDirectories(core::Paths::join(targetDir_, "META-INF"))) {
        if (!translateCanceled())
            error = failure(core::fillPlaceholders(core::L("Cannot write \"%@\"."), {"META-INF"}));
        return undo();
    }
    if (!write("META-INF/container.xml", kContainer) || !write("comicbook.xhtml", pageDocument(pictures)) ||
        !write("comicbook.opf", packageDocument(pictures)))
        return undo();
    try {
        return std::make_shared<FVEPUBBookContent>(targetDir_, cacheDir_);
    } catch (const core::Exception& e) {
        error = damaged(e.reason());
        return undo();
    }
}

/*
 * Keeps keychain items as an array of dictionaries in one property list and holds nothing in
 * memory between calls. The four item operations each load the whole file into a vector and search
 * it by query; those that change something then write the whole vector back. A failed load ends
 * the operation before any save, so a file that can't be read as an array is not overwritten.
 */
#include "platform/sec/FileKeychain.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"

namespace sec {

namespace {

// An absent account or secret gets no key at all, so fromValue() brings it back as nullopt and not
// as an empty value.
core::Value toValue(const KeychainItem& item) {
    core::Dictionary d;
    d["class"] = item.query.itemClass == ItemClass::InternetPassword ? "inet" : "genp";
    d["protocol"] = item.query.protocol;
    d["server"] = item.query.server;
    d["port"] = item.query.port;
    d["securityDomain"] = item.query.securityDomain;
    d["service"] = item.query.service;
    if (item.account) d["account"] = *item.account;
    if (item.data) d["data"] = *item.data;
    return core::Value(std::move(d));
}

// Only a value that is not a dictionary is refused. Inside one, a text field of the wrong type
// becomes an empty string, and any class but "inet" is read as a generic item.
std::optional<KeychainItem> fromValue(const core::Value& v) {
    if (!v.isDictionary()) return std::nullopt;
    KeychainItem item;
    item.query.itemClass = v["class"].isString() && v["class"].string() == "inet" ? ItemClass::InternetPassword
                                                                                  : ItemClass::GenericPassword;
    item.query.protocol = static_cast<int>(v["protocol"].numberAsInteger());
    item.query.server = v["server"].isString() ? v["server"].string() : std::string();
    item.query.port = static_cast<int>(v["port"].numberAsInteger());
    item.query.securityDomain = v["securityDomain"].isString() ? v["securityDomain"].string() : std::string();
    item.query.service = v["service"].isString() ? v["service"].string() : std::string();
    if (v["account"].isString()) item.account = v["account"].string();
    if (v["data"].isData()) item.data = v["data"].data();
    return item;
}

// Written beside the target under a unique name, created with mode 0600 (whatever the
// umask), then renamed over it: the secrets are never readable by others, not even
// while half written.
bool writePrivately(const std::string& path, const std::string& bytes) {
    const std::string dir = core::Paths::deletingLastComponent(path);
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return false;
    // The temporary file sits in the target's own folder because rename() replaces a file in one
    // step only within a filesystem. g_mkstemp_full() writes the chosen name over the X's, hence
    // the writable, null-terminated copy.
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = g_mkstemp_full(name.data(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than asked: of 100 bytes, if the first call takes 60, the
        // next starts at offset 60 and asks for 40.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that after a crash the real name does not point at contents
    // that never reached the disk.
    if (ok && fsync(fd) != 0) ok = false;
    // Closed even after a failed write, to release the descriptor; an error reported only here
    // still stops the rename.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(name.data(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(name.data());
    return ok;
}

}  // namespace

FileKeychain::FileKeychain(std::string path) : path_(std::move(path)) {}

std::string FileKeychain::defaultPath() {
    return core::Paths::join(core::Paths::containerRoot(), "Library/Keychains/folivo-keychain.plist");
}

bool FileKeychain::load(std::vector<KeychainItem>& items) const {
    items.clear();
    // No file yet means an empty keychain, not an error; the first add() creates it.
    if (!core::Paths::exists(path_)) return true;
    auto root = core::PropertyList::readFile(path_);
    if (!root || !root->isArray()) return false;
    for (const auto& v : root->array())
        if (auto item = fromValue(v)) items.push_back(std::move(*item));
    return true;
}

bool FileKeychain::save(const std::vector<KeychainItem>& items) const {
    core::Array array;
    for (const auto& item : items) array.push_back(toValue(item));
    return writePrivately(path_, core::PropertyList::toXML(core::Value(std::move(array))));
}

Status FileKeychain::copyMatching(const KeychainQuery& query, bool wantData, KeychainItem& out) {
    std::vector<KeychainItem> items;
    if (!load(items)) return IOError;
    for (const auto& item : items) {
        // All fields of the query must be equal, so the same server under ports 0 and 443 gives
        // two different items.
        if (!(item.query == query)) continue;
        out = item;
        if (!wantData) out.data.reset();
        return Success;
    }
    return ItemNotFound;
}

Status FileKeychain::add(const KeychainItem& item) {
    std::vector<KeychainItem> items;
    if (!load(items)) return IOError;
    for (const auto& i : items)
        if (i.query == item.query) return DuplicateItem;
    items.push_back(item);
    return save(items) ? Success : IOError;
}

Status FileKeychain::update(const KeychainQuery& query, const std::optional<std::string>& account,
                            const std::optional<core::Data>& data) {
    std::vector<KeychainItem> items;
    if (!load(items)) return IOError;
    auto it = std::find_if(items.begin(), items.end(), [&](const KeychainItem& i) { return i.query == query; });
    if (it == items.end()) return ItemNotFound;
    // Only nullopt keeps the old value; an empty string or empty data replaces it.
    if (account) it->account = account;
    if (data) it->data = data;
    return save(items) ? Success : IOError;
}

Status FileKeychain::remove(const KeychainQuery& query) {
    std::vector<KeychainItem> items;
    if (!load(items)) return IOError;
    const auto before = items.size();
    items.erase(std::remove_if(items.begin(), items.end(), [&](const KeychainItem& i) { return i.query == query; }),
                items.end());
    // An unchanged count means nothing matched, and the file is not rewritten.
    if (items.size() == before) return ItemNotFound;
    return save(items) ? Success : IOError;
}

}  // namespace sec

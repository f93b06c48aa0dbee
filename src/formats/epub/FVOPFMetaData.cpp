/*
 * Collects what is read from a package document, answers lookups by id, and turns the whole into
 * bytes and back. The id map and the ordered list share the same item objects, so an addition or
 * replacement must touch both. Navigation points may arrive in any order; the first read after a
 * change sorts them and links their parents under the mutex. archivedData and unarchive walk the
 * fields in one fixed order with nothing in the bytes to name them, so a change to one needs the
 * same change in the other.
 */
#include "FVOPFMetaData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "FVEPUBPath.h"
#include "platform/core/Strings.h"

// The constructor is private, so std::make_shared cannot reach it and the object is made with new.
std::shared_ptr<FVOPFMetaData> FVOPFMetaData::create() { return std::shared_ptr<FVOPFMetaData>(new FVOPFMetaData()); }

std::shared_ptr<FVOPFItem> FVOPFMetaData::itemWithId(const std::string& itemId) const {
    auto it = items_.find(itemId);
    return it == items_.end() ? nullptr : it->second;
}

// With base "OEBPS", "Text/a.html" becomes "OEBPS/Text/a.html", while "OEBPS/Text/a.html" comes
// back unchanged.
std::string FVOPFMetaData::prependBasePath(const std::string& href) const {
    // At a "/" boundary: base "Text" must still prefix "TextExtra/a.html".
    if (basePath_.empty() || FVEPUBPath::hasComponentPrefix(href, basePath_)) return href;
    return basePath_ + "/" + href;
}

void FVOPFMetaData::addItem(std::shared_ptr<FVOPFItem> item) {
    if (!item || item->itemId().empty()) return;
    auto it = items_.find(item->itemId());
    if (it != items_.end()) {
        // The newcomer takes the old item's place in document order. This must run before the map
        // entry is overwritten, because the map still holds the pointer to search for.
        std::replace(orderedItems_.begin(), orderedItems_.end(), it->second, item);
        it->second = item;
    } else {
        items_.emplace(item->itemId(), item);
        orderedItems_.push_back(item);
    }
    // Either sign is enough, the media type or the file suffix, both compared without regard to
    // case. A later match takes over from an earlier one.
    if (item != ncx_ && (core::toLower(item->mediaType()) == "application/x-dtbncx+xml" ||
                         core::hasSuffix(core::toLower(item->href()), ".ncx")))
        ncx_ = item;
}

void FVOPFMetaData::addSpineEntry(const std::string& idref) {
    if (!idref.empty()) spine_.push_back(idref);
}

void FVOPFMetaData::addSubject(const std::string& subject) {
    if (!subject.empty()) subjects_.insert(subject);
}

void FVOPFMetaData::addNavigationPoint(std::shared_ptr<FVEPUBBookNavigationPoint> point) {
    if (!point) return;
    std::lock_guard lock(pointsMutex_);
    navPoints_.push_back(std::move(point));
    // Clearing the flag makes the next navigationPoints call sort and link again, with the new
    // point included.
    sorted_ = false;
}

void FVOPFMetaData::removeNavigationPoints() {
    std::lock_guard lock(pointsMutex_);
    navPoints_.clear();
    sorted_ = false;
}

// The list is returned as a copy, so callers can walk it without the lock, but the point objects
// in it are shared.
std::vector<std::shared_ptr<FVEPUBBookNavigationPoint>> FVOPFMetaData::navigationPoints() const {
    std::lock_guard lock(pointsMutex_);
    if (!sorted_) {
        // A stable sort keeps points that compare equal in the order they were added. Sorting
        // comes before linking because linkParents finds parents by position.
        std::stable_sort(navPoints_.begin(), navPoints_.end(),
                         [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
        linkParents();
        sorted_ = true;
    }
    return navPoints_;
}

// Each point's parent is the nearest earlier point one level up, as long as nothing
// shallower lies between them; points above the first point's level, and everything after
// them, stay at the top. Worked with an explicit stack rather than recursion over the input.
void FVOPFMetaData::linkParents() const {
    // Old links are cleared first, since a point that the walk below skips would otherwise keep a
    // parent from an earlier pass. The caller must hold pointsMutex_.
    for (auto& p : navPoints_) p->setParent(nullptr);
    if (navPoints_.empty()) return;
    struct Frame {
        std::shared_ptr<FVBookNavigationPoint> parent;
        int level;
        std::size_t index;
    };
    // Each frame looks for children of one parent at one level, from its own index on. For levels
    // 1, 2, 2, 1 the first point opens a level 2 frame that adopts the second and third; the
    // fourth is shallower and closes it, and the bottom frame steps over the two children and
    // takes the fourth as a top point.
    std::vector<Frame> stack{{nullptr, navPoints_.front()->level(), 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.index >= navPoints_.size()) {
            stack.pop_back();
            continue;
        }
        const auto& point = navPoints_[frame.index];
        if (point->level() == frame.level) {
            point->setParent(frame.parent);
            ++frame.index;
            // The index is advanced and the child built before the push, because push_back may
            // move the frames and leave the reference dangling.
            Frame child{point, frame.level + 1, frame.index};
            stack.push_back(std::move(child));
        } else if (point->level() < frame.level) {
            // A shallower point ends this parent's children. It is not consumed, so the frame
            // below examines it; when the bottom frame itself is popped, the walk ends.
            stack.pop_back();
        } else {
            // A deeper point was either handled by a child frame already or skips a level, as 3
            // straight after 1 does, and then keeps no parent.
            ++frame.index;
        }
    }
}

std::string FVOPFMetaData::descriptionText() const {
    return core::format("MetaData title=%s identifier=%s itemCount=%d", title.value_or("(null)").c_str(),
                        identifier.value_or("(null)").c_str(), static_cast<int>(items_.size()));
}

// --- the saved form ------------------------------------------------------------------
//
// "FVOPFMetaData" and a NUL, then the object's version (u32), then every field in a fixed
// order: strings as a u32 length and bytes, optional strings behind a one-byte flag, lists
// behind a u32 count, numbers as little-endian u32 (levels and orders as two's complement).

namespace {

const char kMagic[] = "FVOPFMetaData";  // written with its NUL

class Writer {
public:
    void u8(std::uint8_t v) { out_ += static_cast<char>(v); }
    void u32(std::uint32_t v) {
        // The lowest byte goes first whatever the machine's byte order: 4 is written as 4, 0, 0,
        // 0.
        for (int i = 0; i < 4; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void str(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out_ += s;
    }
    void opt(const std::optional<std::string>& s) {
        u8(s ? 1 : 0);
        if (s) str(*s);
    }
    void raw(const char* bytes, std::size_t n) { out_.append(bytes, n); }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Reads what Writer wrote. The first failure sticks: from then on numbers read as 0 and strings as
// empty, so callers can read a run of fields and test ok() afterwards. The input is held by
// reference and must outlive the reader.
class Reader {
public:
    explicit Reader(const std::string& in) : in_(in) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == in_.size(); }
    std::uint8_t u8() {
        if (!need(1)) return 0;
        return static_cast<std::uint8_t>(in_[pos_++]);
    }
    std::uint32_t u32() {
        if (!need(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in_[pos_++])) << (8 * i);
        return v;
    }
    std::string str() {
        std::uint32_t n = u32();
        if (!need(n)) return {};
        std::string s = in_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    std::optional<std::string> opt() {
        std::uint8_t flag = u8();
        if (flag > 1) ok_ = false;
        if (flag != 1) return std::nullopt;
        return str();
    }
    // A count of things that take at least minBytes each, checked against what is left.
    std::uint32_t count(std::size_t minBytes) {
        std::uint32_t n = u32();
        // Keeps a damaged count from driving a huge loop: a count of 1000 at 4 bytes each fails if
        // fewer than 4000 bytes remain. The product is formed in 64 bits so that it cannot wrap.
        if (ok_ && static_cast<std::uint64_t>(n) * minBytes > in_.size() - pos_) ok_ = false;
        return ok_ ? n : 0;
    }
    bool magic() {
        if (!need(sizeof kMagic)) return false;
        bool same = std::memcmp(in_.data() + pos_, kMagic, sizeof kMagic) == 0;
        pos_ += sizeof kMagic;
        return ok_ = ok_ && same;
    }

private:
    bool need(std::size_t n) {
        // Compared with the bytes left rather than by adding to the position, which could
        // overflow. The position never passes the end, so the subtraction cannot go below zero.
        if (!ok_ || n > in_.size() - pos_) ok_ = false;
        return ok_;
    }
    const std::string& in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

void writeItem(Writer& w, const std::shared_ptr<FVOPFItem>& item) {
    w.u8(item ? 1 : 0);
    if (!item) return;
    w.str(item->itemId());
    w.str(item->href());
    w.str(item->mediaType());
}

}  // namespace

std::string FVOPFMetaData::archivedData() const {
    Writer w;
    w.raw(kMagic, sizeof kMagic);
    w.u32(static_cast<std::uint32_t>(metaDataVersion_));
    w.str(metaDataPath_);
    w.str(basePath_);
    for (const auto* field : {&title, &identifier, &creator, &language, &date, &publisher, &description,
                              &pictureBookContentMode})
        w.opt(*field);
    w.u32(static_cast<std::uint32_t>(subjects_.size()));
    for (const auto& s : subjects_) w.str(s);
    w.u32(static_cast<std::uint32_t>(orderedItems_.size()));
    for (const auto& item : orderedItems_) writeItem(w, item);
    w.u32(static_cast<std::uint32_t>(spine_.size()));
    for (const auto& s : spine_) w.str(s);
    writeItem(w, ncx_);
    writeItem(w, cover_);
    // Held until the return. Points are saved in whatever order they stand and without their
    // parents; both are worked out again after loading.
    std::lock_guard lock(pointsMutex_);
    w.u32(static_cast<std::uint32_t>(navPoints_.size()));
    for (const auto& p : navPoints_) {
        w.str(p->href());
        w.str(p->resolvedPath());
        w.str(p->label());
        w.u32(static_cast<std::uint32_t>(p->level()));
        w.u32(static_cast<std::uint32_t>(p->order()));
    }
    // Fields added since the layout was first written come last: an older saved package ends
    // before them, reads as damaged, and is parsed afresh.
    w.opt(pageProgressionDirection);
    writeItem(w, navigationDocument_);
    return w.take();
}

// There are three outcomes: null for damaged bytes, an object holding just its version number when
// that is not the current one, and otherwise the full package. Callers must therefore check
// isMetaDataVersionCurrent as well as null.
std::shared_ptr<FVOPFMetaData> FVOPFMetaData::unarchive(const std::string& bytes) {
    Reader r(bytes);
    if (!r.magic()) return nullptr;
    auto m = create();
    m->metaDataVersion_ = static_cast<int>(r.u32());
    // Only our current layout is read; any other version is parsed afresh by the caller.
    if (!r.ok() || !m->isMetaDataVersionCurrent()) return r.ok() ? m : nullptr;
    std::weak_ptr<const FVOPFMetaData> owner = m;
    m->metaDataPath_ = r.str();
    m->basePath_ = r.str();
    for (auto* field : {&m->title, &m->identifier, &m->creator, &m->language, &m->date, &m->publisher,
                        &m->description, &m->pictureBookContentMode})
        *field = r.opt();
    for (std::uint32_t i = 0, n = r.count(4); i < n; ++i) m->subjects_.insert(r.str());
    auto readItem = [&]() -> std::shared_ptr<FVOPFItem> {
        if (r.u8() != 1) return nullptr;
        // Separate declarators are evaluated from left to right, which function arguments are not,
        // so the reads cannot move into the call below.
        std::string id = r.str(), href = r.str(), type = r.str();
        return std::make_shared<FVOPFItem>(owner, std::move(id), std::move(href), std::move(type));
    };
    // The least size of an item is 13 bytes: a flag and three string lengths of four bytes each.
    for (std::uint32_t i = 0, n = r.count(13); i < n && r.ok(); ++i) {
        auto item = readItem();
        if (!item || item->itemId().empty()) return nullptr;
        m->items_[item->itemId()] = item;
        m->orderedItems_.push_back(item);
    }
    for (std::uint32_t i = 0, n = r.count(4); i < n; ++i) m->spine_.push_back(r.str());
    // The table of contents and cover are manifest items again when the manifest still has them.
    auto same = [&](std::shared_ptr<FVOPFItem> item) -> std::shared_ptr<FVOPFItem> {
        if (!item) return nullptr;
        auto known = m->itemWithId(item->itemId());
        return known && known->href() == item->href() && known->mediaType() == item->mediaType() ? known : item;
    };
    m->ncx_ = same(readItem());
    m->cover_ = same(readItem());
    // The least size of a point is 20 bytes: three string lengths and two numbers, four bytes
    // each.
    for (std::uint32_t i = 0, n = r.count(20); i < n && r.ok(); ++i) {
        std::string href = r.str(), resolved = r.str(), label = r.str();
        int level = static_cast<int>(r.u32());
        int order = static_cast<int>(r.u32());
        m->navPoints_.push_back(std::make_shared<FVEPUBBookNavigationPoint>(owner, std::move(href), std::move(label),
                                                                            level, order, std::move(resolved)));
    }
    m->pageProgressionDirection = r.opt();
    m->navigationDocument_ = same(readItem());
    // Bytes left over count as damage too, so a layout that is longer than expected is refused
    // rather than half understood.
    if (!r.ok() || !r.atEnd()) return nullptr;
    return m;
}

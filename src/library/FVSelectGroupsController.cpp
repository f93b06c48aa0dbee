/*
 * Shows groups with their books as they would stand if the current choice were stored, without
 * writing to the library. readGroups fetches the groups and their book lists, applySelection
 * adjusts those lists to selection_, and the table helper draws the result. A tap changes
 * selection_ and runs applySelection again on the lists already shown; a typed subject or an
 * import or delete notice starts over from the library. The two subclasses turn their arrays into
 * group keys at the start and back into arrays when the owner asks for the result.
 */
#include "FVSelectGroupsController.h"

#include <algorithm>

#include "FVInputStringController.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace {

using Groups = FVBookTableHelper::Groups;
using GroupBooks = FVBookTableHelper::GroupBooks;

// A key is either a subject's text or a collection, and keys of different kinds differ. A null
// collection equals nothing, not even another null one.
bool sameGroup(const FVBookTableHelper::GroupKey& a, const FVBookTableHelper::GroupKey& b) {
    if (a.index() != b.index()) return false;
    if (const auto* s = std::get_if<std::string>(&a)) return *s == std::get<std::string>(b);
    const auto& x = std::get<std::shared_ptr<FVAlbum>>(a);
    const auto& y = std::get<std::shared_ptr<FVAlbum>>(b);
    return x && y && x->objectId() == y->objectId();
}

bool holdsBook(const FVBookTableHelper::Books& books, const FVBook& book) {
    return std::any_of(books.begin(), books.end(), [&](const auto& b) { return b && b->isEqual(book); });
}

}  // namespace

// readGroups uses the book, the selection, the kind flag and the helper, so it runs once they are
// set. The book must not be null, because applySelection dereferences it for each group.
FVSelectGroupsController::FVSelectGroupsController(std::shared_ptr<FVBook> book, Groups selection, bool subjects)
    : book_(std::move(book)),
      selection_(std::move(selection)),
      subjects_(subjects),
      helper_(std::make_unique<FVBookTableHelper>(this)) {
    helper_->setUsePieViewCellAccessory(false);
    readGroups(false);
    auto& center = core::NotificationCenter::defaultCenter();
    for (const char* name : {FVLibrary::ImportedBookNotification, FVLibrary::DeletedBookNotification})
        observers_.push_back(
            center.addObserver(name, nullptr, [this](const core::Notification&) { readGroups(true); }));
}

FVSelectGroupsController::~FVSelectGroupsController() { observers_.clear(); }

// Answers selection_.size() when the key is not chosen; isChosen and toggleGroupAtIndexPath test
// for that value.
std::size_t FVSelectGroupsController::chosenIndex(const FVBookTableHelper::GroupKey& key) const {
    for (std::size_t i = 0; i < selection_.size(); ++i)
        if (sameGroup(selection_[i], key)) return i;
    return selection_.size();
}

bool FVSelectGroupsController::isChosen(const FVBookTableHelper::GroupKey& key) const {
    return chosenIndex(key) < selection_.size();
}

void FVSelectGroupsController::readGroups(bool reload) {
    FVLibrary* library = FVLibrary::sharedLibrary();
    Groups groups;
    GroupBooks books;
    if (library) {
        if (subjects_) {
            std::vector<core::Value> values;
            library->getBookValues(values, books, 2);
            // A value that is not text still gets an empty key, since skipping it would shift the
            // later keys against their book lists, which are matched by index.
            for (const auto& v : values) groups.emplace_back(v.isString() ? v.string() : std::string());
        } else {
            std::vector<std::shared_ptr<FVAlbum>> albums;
            library->getUserAlbums(albums, books);
            for (auto& a : albums) groups.emplace_back(std::move(a));
        }
    }
    // applySelection reads books[i] for each group, so the lists must be as many as the keys:
    // three groups with two lists get an empty third one.
    books.resize(groups.size());
    applySelection(std::move(groups), std::move(books));
    if (reload && isViewLoaded() && tableView()) tableView()->reloadData();
}

// Works on its own copies and leaves the library untouched. For example, with subjects A holding
// [x] and B holding [book], and A and C chosen, C is appended holding [book], the book joins x
// under A and leaves B, and the answer is true. When nothing differs, the helper gets the lists as
// they came in.
bool FVSelectGroupsController::applySelection(Groups groups, GroupBooks books) {
    auto readGroups = std::make_shared<const Groups>(groups);
    auto readBooks = std::make_shared<const GroupBooks>(books);
    bool changed = false;
    if (subjects_) {
        // A chosen subject that no listed group matches, such as one just typed, would otherwise
        // have no row. It is added with the book already in it, so the loop below leaves it alone.
        for (const auto& chosen : selection_) {
            if (std::none_of(groups.begin(), groups.end(), [&](const auto& g) { return sameGroup(g, chosen); })) {
                groups.push_back(chosen);
                books.push_back({book_});
                changed = true;
            }
        }
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const bool holds = holdsBook(books[i], *book_);
        if (isChosen(groups[i]) && !holds) {
            auto copy = books[i];
            copy.push_back(book_);
            // Sorts the whole list by title, not just the new entry. Books that compare equal keep
            // their order, so the added book comes after its equals.
            std::stable_sort(copy.begin(), copy.end(),
                             [](const auto& a, const auto& b) { return a->compareTitle(*b) < 0; });
            books[i] = std::move(copy);
            changed = true;
        } else if (!isChosen(groups[i]) && holds) {
            auto copy = books[i];
            copy.erase(std::remove_if(copy.begin(), copy.end(), [&](const auto& b) { return b && b->isEqual(*book_); }),
                       copy.end());
            books[i] = std::move(copy);
            changed = true;
        }
    }
    if (changed)
        helper_->setGroups(std::make_shared<const Groups>(std::move(groups)),
                           std::make_shared<const GroupBooks>(std::move(books)));
    else
        helper_->setGroups(readGroups, readBooks);
    return changed;
}

// Unticking leaves the order of the other choices alone, and ticking again appends: with A, B, C
// chosen, A unticked and ticked again gives B, C, A. A row whose item is not a group key is
// ignored.
void FVSelectGroupsController::toggleGroupAtIndexPath(const ui::IndexPath& ip) {
    auto item = helper_->itemAtIndexPath(ip);
    const auto* key = item ? std::get_if<FVBookTableHelper::GroupKey>(&*item) : nullptr;
    if (!key) return;
    const std::size_t at = chosenIndex(*key);
    if (at < selection_.size())
        selection_.erase(selection_.begin() + static_cast<std::ptrdiff_t>(at));
    else
        selection_.push_back(*key);
    // Set here directly because the table reloads below only if applySelection reports a change.
    if (tableView())
        if (auto cell = tableView()->cellForRowAtIndexPath(ip))
            cell->setAccessoryType(isChosen(*key) ? ui::TableViewCellAccessoryType::Checkmark
                                                  : ui::TableViewCellAccessoryType::None);
    // Starts from the lists on show, not from a new library read. A typed subject that is unticked
    // thus stays among the groups with no books until the next readGroups drops it.
    auto groups = helper_->groups();
    auto books = helper_->groupBooks();
    if (applySelection(groups ? *groups : Groups{}, books ? *books : GroupBooks{}) && tableView())
        tableView()->reloadData();
}

void FVSelectGroupsController::cancelAction() {
    // Must be set before the dismiss action runs, because the result getters look at it to choose
    // between the initial array and the current choice.
    cancelled_ = true;
    if (dismiss_) dismiss_();
}

void FVSelectGroupsController::doneAction() {
    if (dismiss_) dismiss_();
}

void FVSelectGroupsController::viewDidLoad() {
    navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [this] { cancelAction(); }));
    navigationItem().setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [this] { doneAction(); }));
}

void FVSelectGroupsController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        // Only the subjects list puts a button in the toolbar, so the collections list hides it.
        nav->setToolbarHidden(!subjects_, animated);
    }
}

std::size_t FVSelectGroupsController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) {
    return helper_->numberOfItemsInSection(section);
}

std::shared_ptr<ui::TableViewCell> FVSelectGroupsController::tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                                            const ui::IndexPath& ip) {
    auto cell = helper_->cellForItemAtIndexPath(ip);
    if (!cell) return cell;
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto item = helper_->itemAtIndexPath(ip);
    const auto* key = item ? std::get_if<FVBookTableHelper::GroupKey>(&*item) : nullptr;
    cell->setAccessoryType(key && isChosen(*key) ? ui::TableViewCellAccessoryType::Checkmark
                                                 : ui::TableViewCellAccessoryType::None);
    return cell;
}

double FVSelectGroupsController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    return helper_->heightForCellAtIndexPath(ip);
}

void FVSelectGroupsController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    toggleGroupAtIndexPath(ip);
}

namespace {

// A null array counts as no choice and gives no keys.
Groups albumKeys(const std::shared_ptr<const FVSelectAlbumsController::Albums>& albums) {
    Groups keys;
    if (albums)
        for (const auto& a : *albums) keys.emplace_back(a);
    return keys;
}

Groups subjectKeys(const std::shared_ptr<const FVSelectSubjectsController::Subjects>& subjects) {
    Groups keys;
    if (subjects)
        for (const auto& s : *subjects) keys.emplace_back(s);
    return keys;
}

}  // namespace

// The base class is initialised before initial_, so albumKeys reads the array before the pointer
// to it is moved away. The subjects constructor relies on the same order.
FVSelectAlbumsController::FVSelectAlbumsController(std::shared_ptr<FVBook> book,
                                                   std::shared_ptr<const Albums> selectedAlbums)
    : FVSelectGroupsController(std::move(book), albumKeys(selectedAlbums), false), initial_(std::move(selectedAlbums)) {
    setTitle(core::L("Select Collections"));
}

std::shared_ptr<const FVSelectAlbumsController::Albums> FVSelectAlbumsController::selectedAlbums() const {
    // Hands back the same pointer that came in, null included, whereas the path below builds a new
    // array on each call.
    if (cancelled_) return initial_;
    auto chosen = std::make_shared<Albums>();
    for (const auto& key : selection_)
        if (const auto* a = std::get_if<std::shared_ptr<FVAlbum>>(&key)) chosen->push_back(*a);
    return chosen;
}

FVSelectSubjectsController::FVSelectSubjectsController(std::shared_ptr<FVBook> book,
                                                       std::shared_ptr<const Subjects> selectedSubjects)
    : FVSelectGroupsController(std::move(book), subjectKeys(selectedSubjects), true),
      initial_(std::move(selectedSubjects)) {
    setTitle(core::L("Select Subjects"));
}

std::shared_ptr<const FVSelectSubjectsController::Subjects> FVSelectSubjectsController::selectedSubjects() const {
    if (cancelled_) return initial_;
    auto chosen = std::make_shared<Subjects>();
    for (const auto& key : selection_)
        if (const auto* s = std::get_if<std::string>(&key)) chosen->push_back(*s);
    return chosen;
}

void FVSelectSubjectsController::viewDidLoad() {
    // The base sets up Cancel and Done; the toolbar with Add is this list's own addition.
    FVSelectGroupsController::viewDidLoad();
    setToolbarItems({ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace),
                     ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Add, [this] { addAction(); })});
}

void FVSelectSubjectsController::addAction() {
    input_ = std::make_shared<FVInputStringController>();
    input_->setTitle(core::L("Add Subject"));
    input_->setPromptLabel(core::L("Subject"));
    input_->setPrefillText(core::L("Enter subject"));
    auto nav = std::make_shared<ui::NavigationController>(input_);
    if (auto* own = navigationController()) {
        nav->navigationBar().setTintColor(own->navigationBar().tintColor());
        nav->toolbar().setTintColor(own->navigationBar().tintColor());
    }
    // The screen owns input_, which keeps the action, so a strong pointer here would make a cycle
    // and neither would be released. The lock also covers a screen that has gone before the input
    // ends.
    std::weak_ptr<ui::ViewController> self = weak_from_this();
    input_->setDismissAction([self](FVInputStringController& input) {
        auto live = std::dynamic_pointer_cast<FVSelectSubjectsController>(self.lock());
        if (!live) return;
        // Copied before input_ is reset, as that may release the object the text comes from. No
        // text becomes an empty string, which addSubject ignores.
        const std::string typed = input.string().value_or(std::string());
        live->dismissModalViewControllerAnimated(true);
        live->input_.reset();
        live->addSubject(typed);
    });
    presentModalViewController(nav, true);
}

// The text is compared exactly after trimming, so " Art " matches "Art" but "art" is another
// subject. If the library already lists the subject, its row becomes ticked; if not, the fresh
// read leads applySelection to append a row for it.
void FVSelectSubjectsController::addSubject(const std::string& typed) {
    const std::string subject = FVStringAdditions::stringByTrimmingWhitespace(typed);
    if (subject.empty() || isChosen(subject)) return;
    selection_.emplace_back(subject);
    readGroups(true);
}

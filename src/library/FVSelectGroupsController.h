#pragma once
// The checklists of the book editor: which user collections a book belongs to, and which
// subjects it carries. Each row is a group, checked when chosen, with the titles of its
// books as detail; the detail already shows the book in or out of a group as the user ticks.
// The choice goes back through the dismiss action; the editor stores it when the book is
// saved. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FVAlbum.h"
#include "FVBook.h"
#include "FVBookTableHelper.h"
#include "FVTableViewController.h"
#include "platform/core/NotificationCenter.h"

class FVInputStringController;

// What both checklists share; the subclasses say where the groups come from.
class FVSelectGroupsController : public FVTableViewController {
public:
    using DismissAction = std::function<void()>;

    ~FVSelectGroupsController() override;

    const std::shared_ptr<FVBook>& book() const { return book_; }
    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }
    bool isCancelled() const { return cancelled_; }
    FVBookTableHelper& tableHelper() { return *helper_; }
    // The current choice, in the order chosen.
    const FVBookTableHelper::Groups& selection() const { return selection_; }

    // Reads the groups from the library and applies the selection; with reload, the
    // table (when loaded) reloads.
    void readGroups(bool reload);
    // Puts the book into each chosen group and out of each other one; the answer is
    // whether anything changed.
    bool applySelection(FVBookTableHelper::Groups groups, FVBookTableHelper::GroupBooks books);
    void toggleGroupAtIndexPath(const ui::IndexPath& ip);
    void cancelAction();
    void doneAction();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

protected:
    FVSelectGroupsController(std::shared_ptr<FVBook> book, FVBookTableHelper::Groups selection, bool subjects);
    // Subjects compare as text, collections by their object id (the library hands out a
    // new object for the same collection on each read).
    bool isChosen(const FVBookTableHelper::GroupKey& key) const;
    std::size_t chosenIndex(const FVBookTableHelper::GroupKey& key) const;

    std::shared_ptr<FVBook> book_;
    FVBookTableHelper::Groups selection_;
    bool subjects_;
    bool cancelled_ = false;

private:
    std::unique_ptr<FVBookTableHelper> helper_;
    DismissAction dismiss_;
    std::vector<core::ObserverToken> observers_;
};

class FVSelectAlbumsController : public FVSelectGroupsController {
public:
    using Albums = std::vector<std::shared_ptr<FVAlbum>>;
    FVSelectAlbumsController(std::shared_ptr<FVBook> book, std::shared_ptr<const Albums> selectedAlbums);
    // The initial array itself when cancelled, else the current choice.
    std::shared_ptr<const Albums> selectedAlbums() const;

private:
    std::shared_ptr<const Albums> initial_;
};

class FVSelectSubjectsController : public FVSelectGroupsController {
public:
    using Subjects = std::vector<std::string>;
    FVSelectSubjectsController(std::shared_ptr<FVBook> book, std::shared_ptr<const Subjects> selectedSubjects);
    // The initial array itself when cancelled, else the current choice.
    std::shared_ptr<const Subjects> selectedSubjects() const;

    void viewDidLoad() override;
    void addAction();
    // Takes a typed subject (trimmed; blank or already chosen adds nothing).
    void addSubject(const std::string& typed);
    const std::shared_ptr<FVInputStringController>& inputController() const { return input_; }

private:
    std::shared_ptr<const Subjects> initial_;
    std::shared_ptr<FVInputStringController> input_;
};

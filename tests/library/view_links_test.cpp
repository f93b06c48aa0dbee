// Views that make their parts in their constructors: every part knows its superview and its
// window once the view is shown, and a part taken out with removeFromSuperview really leaves.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>

#include "FVBookNavigationPoint.h"
#include "FVColorSwatchView.h"
#include "FVCoverFlowView.h"
#include "FVPDFBookView.h"
#include "FVPictureBookView.h"
#include "PdfTestWriter.h"
#include "TestBook.h"
#include "TestSupport.h"
#include "pdf/FVPDFTranslator.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace {

// The picture page view's own parts, with no pictures behind them.
class BarePictureBookView : public FVPictureBookView {
public:
    using FVPictureBookView::FVPictureBookView;

protected:
    int sectionCount() const override { return 0; }
    gfx::Image imageForIndex(int, bool) override { return {}; }
    void loadSectionInternal(int) override {}
    std::vector<std::shared_ptr<FVBookNavigationPoint>> navigationPointsInSection(int) override { return {}; }
    std::string anchorForNavPoint(const FVBookNavigationPoint&) const override { return {}; }
    bool moveToNavPoint(const std::shared_ptr<FVBookNavigationPoint>&) override { return false; }
};

// Every link below view, checked both ways: each subview names the view whose list holds it
// as its superview, and is in the window (or in none).
void expectLinked(const ui::View& view, const ui::Window* window, const std::string& path) {
    for (const auto& sub : view.subviews()) {
        const std::string at = path + "/" + std::to_string(&sub - view.subviews().data());
        EXPECT_EQ(sub->superview().get(), &view) << at;
        EXPECT_EQ(sub->window(), window) << at;
        EXPECT_EQ(gtk_widget_get_parent(sub->widget()), view.widget()) << at;
        expectLinked(*sub, window, at);
    }
}

}  // namespace

TEST(ViewLinks, PartsMadeInAConstructorKnowTheirSuperviewAndLeaveIt) {
    FOLIVO_REQUIRE_DISPLAY();
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("b.pdf"), PdfFixtures::textBook({"one", "two"}));
    auto translator = FVPDFTranslator::translatorWithPath(dir.file("b.pdf"), "", std::nullopt);
    ASSERT_TRUE(translator && translator->translate());
    const auto pdf = translator->bookContent();
    const auto pictures = std::make_shared<readertest::TestBookContent>(dir.file("p.testbook"), dir.file("cache"),
                                                                        readertest::TestBookOptions{});
    const ui::Rect frame{0, 0, 320, 240};
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ui::View>()> make;
    } cases[] = {
        {"table cell", [] { return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "c"); }},
        {"search bar", [&] { return std::make_shared<ui::SearchBar>(frame); }},
        {"PDF page view", [&] { return std::make_shared<FVPDFBookView>(frame, pdf); }},
        {"picture page view", [&] { return std::make_shared<BarePictureBookView>(frame, pictures); }},
        {"cover flow", [&] { return std::make_shared<FVCoverFlowView>(frame); }},
        {"colour swatch", [&] { return std::make_shared<FVColorSwatchView>(frame); }},
    };
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 400, 300});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = c.make();
        ASSERT_TRUE(view);
        ASSERT_FALSE(view->subviews().empty());
        window->addSubview(view);
        expectLinked(*view, window.get(), c.name);
        // Taken out, each part leaves its superview's list and widget and is in no window.
        while (!view->subviews().empty()) {
            const auto part = view->subviews().front();
            part->removeFromSuperview();
            ASSERT_NE(view->subviews().empty() ? nullptr : view->subviews().front(), part) << "still in the list";
            EXPECT_EQ(part->superview(), nullptr);
            EXPECT_EQ(part->window(), nullptr);
            EXPECT_EQ(gtk_widget_get_parent(part->widget()), nullptr);
            // Its own parts stay with it.
            expectLinked(*part, nullptr, c.name);
        }
        view->removeFromSuperview();
        EXPECT_TRUE(window->subviews().empty());
    }
}

// Text views (the user's typing is reported, code's text is not; font, capitals, focus) and the
// image picker's sources and bar style.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cmath>
#include <string>
#include <vector>

#include "NoisePicture.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

// Keeps what a text view reports. The whole text is copied inside the callback, so each entry in
// changes is the content at that moment, not the piece that was typed.
struct Recorder : ui::TextViewDelegate {
    void textViewDidChange(ui::TextView& view) override { changes.push_back(view.text()); }
    void textViewDidBeginEditing(ui::TextView&) override { ++begins; }
    void textViewDidEndEditing(ui::TextView&) override { ++ends; }
    std::vector<std::string> changes;
    int begins = 0;
    int ends = 0;
};

TEST(UiTextView, TypingIsReportedButTextSetByCodeIsNot) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>();
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto first = std::make_shared<ui::TextView>(ui::Rect{10, 10, 300, 100});
    auto second = std::make_shared<ui::TextView>(ui::Rect{10, 120, 300, 100});
    root->view()->addSubview(first);
    root->view()->addSubview(second);
    Recorder recorder;
    first->setDelegate(&recorder);

    // The delegate is already set here, so a report wrongly caused by setText would land in the
    // recorder.
    first->setText("restored");
    EXPECT_EQ(first->text(), "restored");
    EXPECT_TRUE(recorder.changes.empty()) << "code's text is not the user's change";

    ASSERT_TRUE(first->becomeFirstResponder());
    EXPECT_TRUE(first->isFirstResponder());
    first->insertTextAsTyped("!");
    EXPECT_EQ(recorder.changes, (std::vector<std::string>{"restored!"}));
    // Typing into the GTK buffer itself is reported too.
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(first->textWidget()));
    // The length -1 makes GTK read up to the terminating zero. The cursor stands after the typed
    // "!", so the text becomes "restored!?". This insertion goes around insertTextAsTyped, so the
    // view has to notice changes of the buffer itself.
    gtk_text_buffer_insert_at_cursor(buffer, "?", -1);
    EXPECT_EQ(recorder.changes.back(), "restored!?");

    // The focus state is checked straight after the call, but the report may need turns of the
    // main loop. The begin is awaited before the focus moves on, so that the later wait for the
    // end starts from a known state.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return recorder.begins == 1; }, 10));
    second->becomeFirstResponder();
    EXPECT_FALSE(first->isFirstResponder());
    EXPECT_TRUE(second->isFirstResponder());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return recorder.ends == 1; }, 10));
    second->resignFirstResponder();
    EXPECT_FALSE(second->isFirstResponder());

    // Bytes that are not UTF-8 are mended, never refused.
    first->setText(std::string("a\xFF" "b"));
    // The literal is split after \xFF because "b" is a hex digit and would be read as part of the
    // escape. What stands in for the bad byte is left open: the result has to be valid UTF-8 with
    // both neighbours kept.
    EXPECT_TRUE(g_utf8_validate(first->text().c_str(), -1, nullptr));
    EXPECT_EQ(first->text().front(), 'a');
    EXPECT_EQ(first->text().back(), 'b');
}

TEST(UiTextView, FontSizeAndCapitalsReachTheInputMethod) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>();
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto shown = std::make_shared<ui::TextView>(ui::Rect{0, 0, 200, 50});
    root->view()->addSubview(shown);
    ui::TextView& view = *shown;
    GtkTextView* text = GTK_TEXT_VIEW(view.textWidget());
    struct Case {
        ui::TextAutocapitalizationType type;
        GtkInputHints hint;
    };
    // Input hints are flags and are compared as a whole, so a hint left from the previous round
    // fails too: after Sentences, None must leave GTK_INPUT_HINT_LOWERCASE alone.
    for (const Case& c : {Case{ui::TextAutocapitalizationType::Sentences, GTK_INPUT_HINT_UPPERCASE_SENTENCES},
                          Case{ui::TextAutocapitalizationType::None, GTK_INPUT_HINT_LOWERCASE},
                          Case{ui::TextAutocapitalizationType::Words, GTK_INPUT_HINT_UPPERCASE_WORDS}}) {
        view.setAutocapitalizationType(c.type);
        EXPECT_EQ(view.autocapitalizationType(), c.type);
        EXPECT_EQ(gtk_text_view_get_input_hints(text), c.hint);
    }
    // The size is the one the text is drawn with.
    auto drawnSize = [&] {
        // Read from the widget's Pango context, so a setter that merely remembered the number
        // would not pass.
        const PangoFontDescription* font =
            pango_context_get_font_description(gtk_widget_get_pango_context(view.textWidget()));
        // Pango keeps sizes as integers in units of 1/PANGO_SCALE, with PANGO_SCALE being 1024:
        // 14.5 is stored as 14848. The cast comes before the division to keep the half.
        return static_cast<double>(pango_font_description_get_size(font)) / PANGO_SCALE;
    };
    // Each size differs from the one before, so the wait below cannot be met by a style that has
    // not been updated yet. The tolerance of 0.01 is wider than one Pango unit, about 0.001.
    for (double points : {10.0, 28.0, 14.5}) {
        view.setFontSize(points);
        EXPECT_EQ(view.fontSize(), points);
        // Styles are worked out on the next frame.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return std::abs(drawnSize() - points) < 0.01; }, 10)) << drawnSize();
    }
}

TEST(UiImagePicker, NoCameraAndABlackBar) {
    // These two questions need no picker object and are asked ahead of the display check.
    EXPECT_FALSE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera));
    EXPECT_TRUE(
        ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::PhotoLibrary));
    FOLIVO_REQUIRE_DISPLAY();
    auto picker = std::make_shared<ui::ImagePickerController>();
    EXPECT_EQ(picker->sourceType(), ui::ImagePickerControllerSourceType::PhotoLibrary);
    // The setter takes Camera although isSourceTypeAvailable denies it; asking first is up to the
    // caller.
    picker->setSourceType(ui::ImagePickerControllerSourceType::Camera);
    EXPECT_EQ(picker->sourceType(), ui::ImagePickerControllerSourceType::Camera);
    picker->setNavigationBarStyle(ui::BarStyle::Black);
    picker->view();  // the bar is made with the view and takes the style set before
    EXPECT_EQ(picker->navigationBarStyle(), ui::BarStyle::Black);
    // The bar is searched for among the direct subviews. A view may have no background colour, so
    // that is tested before the colour is read. Dark means red below 0.2 and full opacity; green
    // and blue are not looked at.
    bool dark = false;
    for (const auto& sub : picker->view()->subviews())
        if (sub->backgroundColor() && sub->backgroundColor()->red < 0.2 && sub->backgroundColor()->alpha == 1.0)
            dark = true;
    EXPECT_TRUE(dark) << "the button bar is black";
}


// Keeps the width of each picked image, which is enough to recognise the picture and holds on to
// no image after the callback.
struct PickRecorder : ui::ImagePickerControllerDelegate {
    void imagePickerControllerDidFinishPickingImage(ui::ImagePickerController&, const gfx::Image& image) override {
        picked.push_back(image.width());
    }
    std::vector<int> picked;
};

// Depth-first search that tests the widget itself before its children and also accepts subclasses
// of the type. Returns null when nothing matches; otherwise the pointer is borrowed from the
// widget tree, so callers must not free it.
GtkWidget* descendantOfType(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = descendantOfType(child, type)) return found;
    return nullptr;
}

// A double click or Enter on a file row is GTK's own list activating the row.
TEST(UiImagePicker, ActivatingAFileRowChoosesThePicture) {
    FOLIVO_REQUIRE_DISPLAY();
    testsupport::TempDir dir;
    const std::string png = testsupport::noisePNG(40);
    // Written before the picker is given the folder, and the only file in it, which is why the
    // wait below expects a single row.
    core::Paths::writeFileAtomically(dir.file("cover.png"), png.data(), png.size());
    auto picker = std::make_shared<ui::ImagePickerController>();
    PickRecorder recorder;
    picker->setDelegate(&recorder);
    picker->setFolder(dir.path());
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(picker);
    window->makeKeyAndVisible();
    GtkWidget* list = descendantOfType(picker->chooserWidget(), GTK_TYPE_TREE_VIEW);
    ASSERT_TRUE(list);
    // The list fills while the main loop runs. The model is fetched anew on each pass because it
    // may be unset or replaced meanwhile. With one top-level row present, the first path is sure
    // to be cover.png.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
            return model && gtk_tree_model_iter_n_children(model, nullptr) == 1;
        },
        10.0));
    GtkTreePath* row = gtk_tree_path_new_first();
    // The call only borrows the path, so it is freed afterwards.
    gtk_tree_view_row_activated(GTK_TREE_VIEW(list), row, gtk_tree_view_get_column(GTK_TREE_VIEW(list), 0));
    gtk_tree_path_free(row);
    // The result of the wait can be ignored: if nothing was picked, the comparison below fails.
    // Comparing the whole vector also catches a picture reported twice.
    core::runMainLoopUntil([&] { return !recorder.picked.empty(); }, 10.0);
    EXPECT_EQ(recorder.picked, std::vector<int>{40});
    // Takes the picker out of the window while its delegate and the folder still exist.
    window->setRootViewController(nullptr);
}

}  // namespace

// Building a table and scrolling through it, at 100 and at 10,000 rows: with the list view
// binding only what is on screen, the two should cost about the same.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include "platform/core/MainLoop.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace {

// The table gets a plain pointer to this source, so it must outlive the tables that show it;
// showAndScroll keeps one for all its rounds.
class Rows : public ui::TableViewDataSource {
public:
    explicit Rows(std::size_t n) : n_(n) {}
    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return 26; }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t s) override {
        // The remainder goes one row each to the first sections. 100 rows are 3 per section with
        // 22 left over: sections 0 to 21 have 4, the last four have 3.
        return n_ / 26 + (s < n_ % 26 ? 1 : 0);
    }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& t, const ui::IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("Row");
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "Row");
        // Both labels are set every time, since a reused cell still carries the text of its former
        // row.
        cell->textLabel()->setText("Row " + std::to_string(ip.row));
        cell->detailTextLabel()->setText("Section " + std::to_string(ip.section));
        return cell;
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t s) override {
        return std::string(1, char('A' + s));
    }
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override {
        std::vector<std::string> out;
        // One letter per section, in the order of the header titles.
        for (char c = 'A'; c <= 'Z'; ++c) out.emplace_back(1, c);
        return out;
    }

private:
    std::size_t n_;
};

void showAndScroll(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 400, 700});
    window->makeKeyAndVisible();
    Rows rows(n);
    for (auto _ : state) {
        // Made inside the loop so that building the table is part of the time; the window is
        // shared by the rounds.
        auto table = std::make_shared<ui::TableView>(window->bounds());
        window->addSubview(table);
        table->setDataSource(&rows);
        core::runMainLoopUntil([&] { return !table->indexPathsForVisibleRows().empty(); }, 10.0);
        // Scroll through in twenty steps, letting each one draw.
        for (int step = 1; step <= 20; ++step) {
            // Step 1 moves to 5% of the content height, step 20 to all of it.
            table->setContentOffsetY(table->contentHeight() * step / 20.0);
            core::runMainLoopFor(0.001);
        }
        // Needs a row in the last section, thus at least 26 rows, or the unsigned subtraction
        // would wrap. 100 rows give row 2, 10,000 give row 383.
        const ui::IndexPath last{25, table->numberOfRowsInSection(25) - 1};
        table->scrollToRowAtIndexPath(last, ui::TableViewScrollPosition::Bottom, false);
        // The round ends once the last row has a cell, or after 10 seconds.
        core::runMainLoopUntil([&] { return table->cellForRowAtIndexPath(last) != nullptr; }, 10.0);
        // Otherwise the tables of earlier rounds would pile up in the window.
        table->removeFromSuperview();
    }
}
BENCHMARK(showAndScroll)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the benchmarks, which create a window at once.
    gtk_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

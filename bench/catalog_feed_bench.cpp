// Parsing a large acquisition feed: the catalog screen waits for it.
#include <benchmark/benchmark.h>

#include <string>

#include "FVCatalog.h"

namespace {

// Builds an acquisition feed in memory whose entries differ only in their number, so its length
// grows about linearly with the count. Entry 7, for example, links to /get/7.epub and /t/7.png,
// both relative to the feed's address.
std::string feed(int entries) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" "
        "xmlns:dc=\"http://purl.org/dc/terms/\" xmlns:opds=\"" + std::string(FVCatalog::OPDSNamespace) + "2010/catalog\">"
        "<id>urn:bench</id><title>Bench</title><updated>2026-01-01T00:00:00Z</updated>";
    const std::string opds = FVCatalog::OPDSNamespace;
    for (int i = 0; i < entries; ++i) {
        std::string n = std::to_string(i);
        xml += "<entry><id>urn:book:" + n + "</id><title>Book number " + n +
               "</title><author><name>Writer " + n + "</name></author><updated>2026-01-01T00:00:00Z</updated>"
               "<content type=\"text\">A book about the number " + n + ", with a few words more.</content>"
               "<link rel=\"" + opds + "acquisition\" type=\"application/epub+zip\" href=\"/get/" + n +
               ".epub\"/><link rel=\"" + opds + "image/thumbnail\" type=\"image/png\" href=\"/t/" + n +
               ".png\"/></entry>";
    }
    return xml + "</feed>";
}

void BM_ParseAcquisitionFeed(benchmark::State& state) {
    // Built once before the loop, so generating the text is not timed.
    const std::string xml = feed(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new catalog for each pass keeps entries of an earlier parse out of the count below;
        // creating and destroying it is part of the measured time.
        auto catalog = std::make_shared<FVCatalog>(net::URL::withString("http://127.0.0.1:9/feed.xml"));
        bool ok = catalog->parseData(xml);
        benchmark::DoNotOptimize(ok);
        // A parse that reports success but drops entries also counts as an error, since it would
        // make the timing look better than it is.
        if (!ok || catalog->entries().size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("the feed did not parse");
    }
    // Gives Complexity() the entry count against which it fits the times of the three sizes.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseAcquisitionFeed)->Arg(500)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();

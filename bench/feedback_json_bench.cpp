// Reading a topic list of the feedback community, as the list does with every page it gets:
// the reply text goes through the model's reader, round trip through UTF-32 included.
#include <benchmark/benchmark.h>

#include <string>

#include "TopicListReply.h"
#include "feedback/GSModelController.h"

namespace {

// About 500 bytes a topic, as real topics with a short description are.
const std::string kDescription =
    "When I turn the page in landscape the text jumps back a line, and the bookmark I set lands one page "
    "earlier than where I was reading. It happens with every EPUB I tried, large or small, on two machines.";

void BM_DictionaryFromJSON(benchmark::State& state) {
    const int topics = static_cast<int>(state.range(0));
    const std::string reply = testsupport::topicListReply(topics, topics, kDescription);
    for (auto _ : state) {
        auto dictionary = GSModelController::dictionaryFromJSON(reply);
        benchmark::DoNotOptimize(dictionary);
        if (!dictionary || (*dictionary)["data"].array().size() != static_cast<std::size_t>(topics))
            state.SkipWithError("the reply did not read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(reply.size()));
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
    state.SetComplexityN(static_cast<std::int64_t>(reply.size()));
}
// 200 topics are about 100 KB, 2,000 about 1 MB.
BENCHMARK(BM_DictionaryFromJSON)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()
    ->UseRealTime()->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();

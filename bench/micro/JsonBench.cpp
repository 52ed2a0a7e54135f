// Reading requests and writing replies: the JSON work every request does.
#include "files/ObjectInfo.h"
#include "link/JsonDocument.h"

#include <benchmark/benchmark.h>

namespace tesra {
namespace {

const std::string kRequest =
    R"({"requestType": "List", "path": "/Photos/2026/Summer holiday", "recursive": "1",)"
    R"( "filter": "", "latestStorageVersion": "1.3.442.0", "sharedOperationId": ""})";

void ReadRequest(benchmark::State& state) {
    for (auto _ : state) {
        JsonDocument document;
        document.Parse(kRequest);
        benchmark::DoNotOptimize(document.GetString("requestType"));
        benchmark::DoNotOptimize(document.GetString("path"));
        benchmark::DoNotOptimize(document.GetBool("recursive"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRequest.size()));
}
BENCHMARK(ReadRequest);

// A listing reply of `range(0)` entries, as the List handler builds it.
void WriteListing(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    ObjectInfo entry;
    entry.SetName("IMG_20260714_183502.jpg");
    entry.SetPath("/Photos/2026/Summer holiday/IMG_20260714_183502.jpg");
    entry.SetIsFile("1");
    entry.SetSize("4823419");
    entry.SetLastModified(1784040902);
    size_t bytes = 0;
    for (auto _ : state) {
        JsonDocument reply;
        reply.AddMember("status", "OK");
        JsonValue paths(rapidjson::kArrayType);
        for (size_t i = 0; i < count; ++i) {
            JsonValue item;
            entry.ToJson(item, reply.Allocator());
            paths.PushBack(item, reply.Allocator());
        }
        reply.AddMember("paths", paths);
        const std::string text = reply.Serialize();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(WriteListing)->Arg(100)->Arg(10000);

} // namespace
} // namespace tesra

// Reading requests and writing replies: the JSON work every request does.
#include "files/Listing.h"
#include "link/JsonDocument.h"
#include "link/PiecewiseReply.h"

#include <benchmark/benchmark.h>

namespace tesra {
namespace {

// The two raw strings join into one JSON text. `recursive` is given as the string "1", which the
// benchmark below reads through GetBool.
const std::string kRequest =
    R"({"requestType": "List", "path": "/Photos/2026/Summer holiday", "recursive": "1",)"
    R"( "filter": "", "latestStorageVersion": "1.3.442.0", "sharedOperationId": ""})";

void ReadRequest(benchmark::State& state) {
    for (auto _ : state) {
        // A new document each time, so every iteration pays for setting one up as well as for
        // parsing.
        JsonDocument document;
        document.Parse(kRequest);
        benchmark::DoNotOptimize(document.GetString("requestType"));
        benchmark::DoNotOptimize(document.GetString("path"));
        benchmark::DoNotOptimize(document.GetBool("recursive"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRequest.size()));
}
BENCHMARK(ReadRequest);

// A listing reply of `range(0)` like entries, written and sent in pieces as
// the List handler does.
void WriteListing(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    // The one entry stands for all of them, so the figure holds the cost of writing entries and
    // none of building them.
    Listing::Entry entry;
    entry.name = "IMG_20260714_183502.jpg";
    entry.path = "/Photos/2026/Summer holiday/IMG_20260714_183502.jpg";
    entry.isFile = true;
    entry.size = 4823419;
    entry.lastModified = 1784040902;
    PiecewiseText text;
    // Opens the object and the array that `tail` closes; the two have to stay balanced for the
    // text to be valid JSON.
    text.head = [](JsonStreamWriter& writer) {
        writer.StartObject();
        writer.Key("paths");
        writer.StartArray();
    };
    text.items = count;
    // Holds the entry by reference, which works because the entry outlives every reply made in
    // this function. The index is ignored, as all items are alike.
    text.item = [&entry](JsonStreamWriter& writer, size_t) { entry.WriteJson(writer); };
    text.tail = [](JsonStreamWriter& writer) {
        writer.EndArray();
        writer.EndObject();
    };
    size_t bytes = 0;
    for (auto _ : state) {
        PiecewiseReply reply(text);
        // Reset for each reply, so that after the loop it holds the size of one reply, which the
        // total below multiplies by the iterations.
        bytes = 0;
        for (auto piece = reply.NextPiece(); !piece.empty(); piece = reply.NextPiece()) {
            bytes += piece.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(WriteListing)->Arg(100)->Arg(10000);

} // namespace
} // namespace tesra

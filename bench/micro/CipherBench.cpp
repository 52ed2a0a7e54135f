// Enciphering and deciphering one 4 MiB part, as each part transfer does.
#include "transfer/PartCipher.h"

#include <benchmark/benchmark.h>

namespace tesra {
namespace {

constexpr size_t kPart = 4 * 1024 * 1024;
const std::string kKey(32, '\x5a');

void Encrypt(benchmark::State& state) {
    const std::string plain(kPart, 'p');
    // Declared outside the loop, so that its memory can serve again from one iteration to the
    // next.
    std::string cipher;
    for (auto _ : state) {
        if (!EncryptPart(kKey, plain, cipher)) state.SkipWithError("EncryptPart failed");
    }
    // Counts plain bytes, not enciphered ones: ten iterations report 40 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPart));
}
BENCHMARK(Encrypt)->Unit(benchmark::kMillisecond);

void Decrypt(benchmark::State& state) {
    std::string cipher;
    // Enciphered once, before the timed loop, so that only deciphering is measured.
    EncryptPart(kKey, std::string(kPart, 'p'), cipher);
    std::string plain;
    for (auto _ : state) {
        if (!DecryptPart(kKey, cipher, plain)) state.SkipWithError("DecryptPart failed");
    }
    // The plain size again, which keeps the two rates comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPart));
}
BENCHMARK(Decrypt)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tesra

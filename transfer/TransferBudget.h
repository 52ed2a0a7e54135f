#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace tesra {

// The slots of transfers in parts open at once, shared by the owner and
// every share's visitors: the owner can always have at least half of them,
// and one share takes at most a quarter.
class TransferBudget {
public:
    explicit TransferBudget(size_t slots) : slots_(slots) {}

    // Takes a slot for a transfer of `scope` (the share it comes through,
    // empty for the owner); false when the budget has none for it.
    bool Take(const std::string& scope);
    // Gives a slot taken for `scope` back.
    void Give(const std::string& scope);
    size_t InUse() const;
    void SetSlots(size_t slots);

private:
    mutable std::mutex lock_;
    size_t slots_;
    size_t inUse_ = 0;
    size_t byShares_ = 0;
    std::map<std::string, size_t> byShare_;
};

} // namespace tesra

/*
 * Counts open transfers against a shared limit under one lock; each successful Take needs one Give
 * with the same scope.
 */
#include "transfer/TransferBudget.h"

namespace tesra {

bool TransferBudget::Take(const std::string& scope) {
    std::lock_guard<std::mutex> guard(lock_);
    if (inUse_ >= slots_) return false;
    if (!scope.empty()) {
        auto it = byShare_.find(scope);
        const size_t ofThisShare = it == byShare_.end() ? 0 : it->second;
        // With 8 slots, shares together stop at 4 and one share at 2; with 3, a quarter rounds
        // down to 0 and shares get none.
        if (byShares_ >= slots_ / 2 || ofThisShare >= slots_ / 4) return false;
        ++byShare_[scope];
        ++byShares_;
    }
    ++inUse_;
    return true;
}

void TransferBudget::Give(const std::string& scope) {
    std::lock_guard<std::mutex> guard(lock_);
    if (inUse_ > 0) --inUse_;
    if (scope.empty()) return;
    const auto it = byShare_.find(scope);
    if (it == byShare_.end()) return;
    if (--it->second == 0) byShare_.erase(it);
    --byShares_;
}

size_t TransferBudget::InUse() const {
    std::lock_guard<std::mutex> guard(lock_);
    return inUse_;
}

// Lowering the limit ends no transfer: Take refuses until enough are given back.
void TransferBudget::SetSlots(size_t slots) {
    std::lock_guard<std::mutex> guard(lock_);
    slots_ = slots;
}

} // namespace tesra

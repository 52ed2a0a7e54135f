#include "link/LinkOccupancy.h"

namespace tesra {

LinkOccupancy::Seat& LinkOccupancy::Seat::operator=(Seat&& other) noexcept {
    if (this != &other) {
        Release();
        occupancy_ = std::move(other.occupancy_);
    }
    return *this;
}

void LinkOccupancy::Seat::Release() {
    if (occupancy_) occupancy_->Leave();
    occupancy_.reset();
}

LinkOccupancy::Seat LinkOccupancy::Take(bool visitor) {
    std::lock_guard<std::mutex> guard(lock_);
    // The link the request came on is counted with the busy ones: a
    // visitor's may not make every link busy.
    if (visitor && busy_ + 1 >= links_) return Seat();
    ++busy_;
    return Seat(shared_from_this());
}

size_t LinkOccupancy::Busy() const {
    std::lock_guard<std::mutex> guard(lock_);
    return busy_;
}

void LinkOccupancy::Leave() {
    std::lock_guard<std::mutex> guard(lock_);
    if (busy_ > 0) --busy_;
}

} // namespace tesra

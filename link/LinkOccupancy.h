#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

namespace tesra {

// The links serving a request at this moment. A visitor's request is taken
// only while another link stays free: visitors hold at most all links but
// one, and the owner always finds one. The owner's requests are never
// refused.
class LinkOccupancy : public std::enable_shared_from_this<LinkOccupancy> {
public:
    explicit LinkOccupancy(size_t links) : links_(links) {}

    // One request's hold on its link, given back when it goes.
    class Seat {
    public:
        Seat() = default;
        explicit Seat(std::shared_ptr<LinkOccupancy> occupancy)
            : occupancy_(std::move(occupancy)) {}
        ~Seat() { Release(); }
        Seat(Seat&& other) noexcept : occupancy_(std::move(other.occupancy_)) {}
        Seat& operator=(Seat&& other) noexcept;
        Seat(const Seat&) = delete;
        Seat& operator=(const Seat&) = delete;

        bool IsHeld() const { return occupancy_ != nullptr; }
        void Release();

    private:
        std::shared_ptr<LinkOccupancy> occupancy_;
    };

    // A seat for the owner's request, always; for a visitor's, one that is
    // not held when it would take the last free link.
    Seat Take(bool visitor);
    size_t Busy() const;

private:
    void Leave();

    mutable std::mutex lock_;
    size_t links_;
    size_t busy_ = 0;
};

} // namespace tesra

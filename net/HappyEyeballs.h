#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tesra {

// Connects to whichever of a name's addresses answers first: the two
// families taken in turn, starting with the resolver's first choice; each
// next attempt starts when the one before fails or has not connected
// within the attempt delay (250 ms); the first connected socket wins and
// every other attempt is closed.
class HappyEyeballs : public std::enable_shared_from_this<HappyEyeballs> {
public:
    using Done =
        std::function<void(const boost::system::error_code&, boost::asio::ip::tcp::socket)>;

    static constexpr std::chrono::milliseconds kAttemptDelay{250};

    HappyEyeballs(boost::asio::io_context& io,
                  std::vector<boost::asio::ip::tcp::endpoint> endpoints, Done done);

    // The order attempts are made in: families interleaved.
    static std::vector<boost::asio::ip::tcp::endpoint>
    Interleaved(const std::vector<boost::asio::ip::tcp::endpoint>& endpoints);

    void Start();
    // Ends every attempt; done with `operation_aborted` if not done yet.
    void Cancel();

private:
    void StartNextAttempt();
    void ArmAttemptDelay();
    void HandleAttempt(size_t index, const boost::system::error_code& error);
    void Finish(const boost::system::error_code& error, size_t winner);

    boost::asio::io_context& io_;
    const std::vector<boost::asio::ip::tcp::endpoint> endpoints_;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> attempts_;
    boost::asio::steady_timer attemptDelay_;
    size_t failed_ = 0;
    boost::system::error_code lastError_;
    Done done_;
};

} // namespace tesra

#pragma once

#include "link/IHandler.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tesra {

using HandlerFactory =
    std::function<std::shared_ptr<IHandler>(FrameChannelPtr, std::shared_ptr<JsonDocument>)>;

// The request types the links serve and the handler each one gets. The
// program fills it before the links start (the wire names no handler of
// its own); after that it is only read, from every link at once.
class HandlerRegistry {
public:
    // Serves `requestType` (exact, case-sensitive) with what `factory` makes;
    // a type registered again gets the newer factory.
    void Register(const std::string& requestType, HandlerFactory factory);

    template <typename Handler> void Register(const std::string& requestType) {
        Register(requestType, [](FrameChannelPtr channel, std::shared_ptr<JsonDocument> document) {
            return std::make_shared<Handler>(std::move(channel), std::move(document));
        });
    }

    // Whether a handler serves the request type.
    bool Serves(const std::string& requestType) const { return factories_.count(requestType) != 0; }

    // The handler serving a request type, or null for a type none serves.
    std::shared_ptr<IHandler> Create(const std::string& requestType, FrameChannelPtr channel,
                                     std::shared_ptr<JsonDocument> document) const;

private:
    std::map<std::string, HandlerFactory> factories_;
};

} // namespace tesra

/*
 * Keeps one factory per request type and calls the matching one for each request.
 */
#include "link/HandlerRegistry.h"

namespace tesra {

void HandlerRegistry::Register(const std::string& requestType, HandlerFactory factory) {
    factories_[requestType] = std::move(factory);
}

std::shared_ptr<IHandler> HandlerRegistry::Create(const std::string& requestType,
                                                  FrameChannelPtr channel,
                                                  std::shared_ptr<JsonDocument> document) const {
    // A find, unlike operator[], adds nothing on a miss, so links may look up types at the same
    // time.
    const auto it = factories_.find(requestType);
    if (it == factories_.end()) {
        return nullptr;
    }
    return it->second(std::move(channel), std::move(document));
}

} // namespace tesra

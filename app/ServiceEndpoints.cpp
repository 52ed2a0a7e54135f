/*
 * Keeps one program-wide set of service addresses, first filled from the product's constants;
 * reads and replacements copy the whole struct under one lock, so a host is never paired with
 * another set's port.
 */
#include "app/ServiceEndpoints.h"

#include "platform/ProductConstants.h"

#include <mutex>

namespace tesra {

namespace {

std::mutex& EndpointsLock() {
    static std::mutex lock;
    return lock;
}

ServiceEndpoints& Endpoints() {
    // Built on the first call, which both callers make with the lock held.
    static ServiceEndpoints endpoints = ProductServiceEndpoints();
    return endpoints;
}

} // namespace

ServiceEndpoints ProductServiceEndpoints() {
    const auto port = [](const std::string& text) {
        return static_cast<uint16_t>(std::stoul(text));
    };
    return {GetApiHostName(), port(GetApiPortText()), GetRelayHostName(), port(GetRelayPortText())};
}

void UseServiceEndpoints(const ServiceEndpoints& endpoints) {
    std::lock_guard<std::mutex> guard(EndpointsLock());
    Endpoints() = endpoints;
}

ServiceEndpoints CurrentServiceEndpoints() {
    std::lock_guard<std::mutex> guard(EndpointsLock());
    return Endpoints();
}

} // namespace tesra

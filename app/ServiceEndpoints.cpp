#include "app/ServiceEndpoints.h"

#include "app/Config.h"

#include <mutex>

namespace tesra {

namespace {

std::mutex& EndpointsLock() {
    static std::mutex lock;
    return lock;
}

ServiceEndpoints& Endpoints() {
    static ServiceEndpoints endpoints = ProductServiceEndpoints();
    return endpoints;
}

} // namespace

ServiceEndpoints ProductServiceEndpoints() {
    return {Config::GetApiHost(), Config::GetApiPort(), Config::GetRelayHost(),
            Config::GetRelayPort()};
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

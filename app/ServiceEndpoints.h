#pragma once

#include <cstdint>
#include <string>

namespace tesra {

// Where the service's API and relay listen. The program uses the product's
// own; a test points the program at a local service on ports of its own.
struct ServiceEndpoints {
    std::string apiHost;
    uint16_t apiPort = 0;
    std::string relayHost;
    uint16_t relayPort = 0;
};

ServiceEndpoints ProductServiceEndpoints();
// What the API calls and the links made from now on reach.
void UseServiceEndpoints(const ServiceEndpoints& endpoints);
ServiceEndpoints CurrentServiceEndpoints();

} // namespace tesra

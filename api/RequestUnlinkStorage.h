#pragma once

#include "api/IRequest.h"

namespace tesra {

// "/unlink-storage": detaches this storage from the account.
class RequestUnlinkStorage : public IRequest {
public:
    StatusCode Run() override;
};

} // namespace tesra

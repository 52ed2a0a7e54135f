#pragma once

#include "app/AccountSession.h"
#include "app/Config.h"
#include "app/Credentials.h"
#include "tests/support/LocalService.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tesra::test {

// A configuration holding the local service's account, and the service
// itself with the given certificate profile.
class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        LocalService::TrustLocalAuthority();
        Config::Load(temp.Path("appdata/config.json"));
        Config::Reset();
        AccountSession::Forget();
        Config::SetEmail(LocalService::Email());
        Config::SetPasswordHash(PasswordDigest(LocalService::Password()));
        Config::SetFileEncryptionKey(FileKeyFromPassword(LocalService::Password()));
        Config::SetStorageId("00112233445566778899aabbccddeeff");
    }

    void StartService(const std::string& certProfile = "good",
                      std::vector<std::string> arguments = {}) {
        LocalService::Options options;
        options.certProfile = certProfile;
        options.extraArguments = std::move(arguments);
        service = std::make_unique<LocalService>(temp.Path("service"), options);
        ASSERT_TRUE(service->IsReady()) << service->Output();
    }

    TempFolder temp;
    std::unique_ptr<LocalService> service;
};

} // namespace tesra::test

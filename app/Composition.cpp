#include "app/Composition.h"

#include "api/ApiAccount.h"
#include "api/SelfUpdatePolicy.h"
#include "app/Config.h"
#include "app/LocalPaths.h"
#include "app/NetworkSettings.h"
#include "app/ServiceEndpoints.h"
#include "app/StorageContextFromConfig.h"
#include "files/ChangedPaths.h"
#include "files/ShareScopes.h"
#include "files/ShareStore.h"
#include "files/handlers/HandlerList.h"
#include "files/handlers/InspectionHandlers.h"
#include "files/handlers/MutationHandlers.h"
#include "files/handlers/ShareHandlers.h"
#include "net/ProxyChoice.h"
#include "transfer/DownloadHandlers.h"
#include "transfer/Thumbnail.h"
#include "transfer/ThumbnailCache.h"
#include "transfer/UploadHandlers.h"

#include <memory>

namespace tesra {

namespace {

ServiceTrouble CredentialsFromConfig(LinkCredentials& credentials) {
    if (!Config::IsSignedIn() && Config::SignIn() != StatusCode::OK) {
        return Config::SignInTrouble();
    }
    credentials.token = Config::GetToken();
    credentials.storageId = Config::GetStorageId();
    credentials.mode = Config::GetReleaseMode();
    return ServiceTrouble::None;
}

// The API calls' account: the configured one.
class ConfiguredAccount : public IApiAccount {
public:
    std::string ApiHost() const override { return CurrentServiceEndpoints().apiHost; }
    uint16_t ApiPort() const override { return CurrentServiceEndpoints().apiPort; }
    std::string Token() const override { return Config::GetToken(); }
    std::string StorageId() const override { return Config::GetStorageId(); }
    std::string ReleaseMode() const override { return Config::GetReleaseMode(); }
    void SignInAgain() override { Config::SignIn(); }
    std::string DataFolder() const override { return GetApplicationDataFolder(); }
    void RememberUpdateStarted() override {
        Config::SetApplicationUpdated(true);
        Config::Save();
    }
};

} // namespace

void UseConfiguration() {
    ShareStore::SetStorageFolderSource([] { return Config::GetDirectoryToSync(); });
    UseApiAccount(std::make_shared<ConfiguredAccount>());
}

void RegisterRequestHandlers(HandlerRegistry& registry) {
    registry.Register<HandlerList>("List");
    registry.Register<HandlerMeta>("Meta");
    registry.Register<HandlerHash>("Hash");
    registry.Register<HandlerStorageStatus>("StorageStatus");
    registry.Register<HandlerHeartbeat>("Heartbeat");
    registry.Register<HandlerCreateFolder>("CreateFolder");
    registry.Register<HandlerRemove>("Remove");
    registry.Register<HandlerMove>("Move");
    registry.Register<HandlerCopy>("Copy");
    registry.Register<HandlerCreateShare>("CreateShare");
    registry.Register<HandlerRevokeShare>("RevokeShare");
    registry.Register<HandlerShareInfo>("ShareInfo");
    registry.Register<HandlerDownload>("Download");
    registry.Register<HandlerDownloadStart>("StartDownload");
    registry.Register<HandlerDownloadPart>("DownloadPart");
    registry.Register<HandlerDownloadCancel>("CancelDownload");
    registry.Register<HandlerUpload>("Upload");
    registry.Register<HandlerUploadStart>("StartUpload");
    registry.Register<HandlerUploadPart>("UploadPart");
    registry.Register<HandlerUploadFinish>("FinishUpload");
    registry.Register<HandlerUploadCancel>("CancelUpload");
    registry.Register<HandlerThumbnail>("Thumbnail");
    // What a request removes, moves or replaces keeps no thumbnails.
    SetChangedPathListener([](const std::string& path) { ThumbnailCache::Shared().Forget(path); });
}

std::shared_ptr<const HandlerRegistry> ProgramHandlers() {
    static const std::shared_ptr<const HandlerRegistry> registry = [] {
        auto handlers = std::make_shared<HandlerRegistry>();
        RegisterRequestHandlers(*handlers);
        return handlers;
    }();
    return registry;
}

LinkSettings LinkSettingsFromConfig() {
    LinkSettings settings;
    const ServiceEndpoints endpoints = CurrentServiceEndpoints();
    settings.host = endpoints.relayHost;
    settings.port = endpoints.relayPort;
    settings.proxy = CurrentProxyChoice();
    settings.credentials = &CredentialsFromConfig;
    settings.handlers = ProgramHandlers();
    settings.scopes = std::make_shared<ShareScopes>(
        [] { return StorageContextFromConfig(Config::GetDirectoryToSync()); });
    settings.releases = std::make_shared<SelfUpdatePolicy>();
    settings.rates = ProgramTransferRates();
    return settings;
}

} // namespace tesra

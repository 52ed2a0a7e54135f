/*
 * Binds the configuration and the account's session to the share store, the API calls and the
 * links. UseConfiguration hands over a callback and an account object; LinkSettingsFromConfig
 * builds the value a link runs on and takes in the shared catalogue that RegisterRequestTypes
 * fills. Credentials, account answers and the storage folder are fetched at the moment of each
 * call, so a new token or folder is seen without rebuilding anything. The relay's address and the
 * proxy are copied when the settings are built, so a change there needs new settings.
 */
#include "app/Composition.h"

#include "api/ApiAccount.h"
#include "api/SelfUpdatePolicy.h"
#include "app/AccountSession.h"
#include "app/Config.h"
#include "app/LocalPaths.h"
#include "app/NetworkSettings.h"
#include "app/ServiceEndpoints.h"
#include "app/StorageContextFromConfig.h"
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

// Signs in only when there is no session yet. When that fails, `credentials` is left untouched and
// the returned trouble tells why. The token is read after the sign-in because it belongs to the
// session the sign-in makes.
ServiceTrouble CredentialsFromConfig(LinkCredentials& credentials) {
    if (!AccountSession::IsSignedIn() && AccountSession::SignIn() != StatusCode::OK) {
        return AccountSession::SignInTrouble();
    }
    credentials.token = AccountSession::Token();
    credentials.storageId = Config::GetStorageId();
    credentials.mode = Config::GetReleaseMode();
    return ServiceTrouble::None;
}

// The API calls' account: the configured one.
class ConfiguredAccount : public IApiAccount {
public:
    // Every getter asks the session or the configuration anew and stores nothing here, so whoever
    // holds this object for long still gets present values.
    std::string ApiHost() const override { return CurrentServiceEndpoints().apiHost; }
    uint16_t ApiPort() const override { return CurrentServiceEndpoints().apiPort; }
    std::string Token() const override { return AccountSession::Token(); }
    std::string StorageId() const override { return Config::GetStorageId(); }
    std::string ReleaseMode() const override { return Config::GetReleaseMode(); }
    // Signs in even when a session exists, unlike SignInIfNeeded. Neither reports its outcome to
    // the caller.
    void SignInAgain() override { AccountSession::SignIn(); }
    void SignInIfNeeded() override {
        if (!AccountSession::IsSignedIn()) AccountSession::SignIn();
    }
    std::string DataFolder() const override { return GetApplicationDataFolder(); }
    // Saved at once: the setter changes memory alone, and the flag has to be in the file to
    // outlast this process.
    void RememberUpdateStarted() override {
        Config::SetApplicationUpdated(true);
        Config::Save();
    }
};

} // namespace

void UseConfiguration() {
    // A function is handed over and not a path: each call of it reads the configuration, so a
    // folder chosen later is picked up.
    ShareStore::SetStorageFolderSource([] { return Config::GetDirectoryToSync(); });
    UseApiAccount(std::make_shared<ConfiguredAccount>());
}

void RegisterRequestTypes(RequestCatalogue& catalogue) {
    // Reading, for anyone the storage or a share lets in.
    catalogue.Register<HandlerHeartbeat>("Heartbeat", Senders::AnyShare, Budget::LinkTime);
    catalogue.Register<HandlerStorageStatus>("StorageStatus", Senders::AnyShare, Budget::LinkTime);
    catalogue.Register<HandlerList>("List", Senders::AnyShare, Budget::Items);
    catalogue.Register<HandlerMeta>("Meta", Senders::AnyShare, Budget::Items);
    catalogue.Register<HandlerHash>("Hash", Senders::AnyShare, Budget::Items);
    catalogue.Register<HandlerDownload>("Download", Senders::AnyShare, Budget::LinkTime);
    catalogue.Register<HandlerDownloadCancel>("CancelDownload", Senders::AnyShare,
                                              Budget::TransferSlots);
    catalogue.Register<HandlerThumbnail>("Thumbnail", Senders::AnyShare, Budget::ThumbnailCache);
    catalogue.Register<HandlerShareInfo>("ShareInfo", Senders::AnyShare, Budget::LinkTime);
    // Listed with the reading requests although it makes something: a read-only share's visitor
    // may send it too, while revoking takes a writable share.
    catalogue.Register<HandlerCreateShare>("CreateShare", Senders::AnyShare, Budget::ShareChain);
    // Changes, for the owner and a writable share's visitors.
    catalogue.Register<HandlerCreateFolder>("CreateFolder", Senders::WritableShare, Budget::Items);
    catalogue.Register<HandlerRemove>("Remove", Senders::WritableShare, Budget::Items);
    catalogue.Register<HandlerMove>("Move", Senders::WritableShare, Budget::Disk);
    catalogue.Register<HandlerCopy>("Copy", Senders::WritableShare, Budget::Disk);
    catalogue.Register<HandlerUpload>("Upload", Senders::WritableShare, Budget::Disk);
    catalogue.Register<HandlerUploadCancel>("CancelUpload", Senders::WritableShare,
                                            Budget::TransferSlots);
    catalogue.Register<HandlerRevokeShare>("RevokeShare", Senders::WritableShare,
                                           Budget::ShareChain);
    // Parts are enciphered with the owner's key: a visitor cannot know it,
    // and a part of a known file would let one search for the owner's
    // password offline.
    catalogue.Register<HandlerDownloadStart>("StartDownload", Senders::Owner,
                                             Budget::TransferSlots);
    catalogue.Register<HandlerDownloadPart>("DownloadPart", Senders::Owner, Budget::TransferSlots);
    catalogue.Register<HandlerUploadStart>("StartUpload", Senders::Owner, Budget::TransferSlots);
    catalogue.Register<HandlerUploadPart>("UploadPart", Senders::Owner, Budget::TransferSlots);
    catalogue.Register<HandlerUploadFinish>("FinishUpload", Senders::Owner, Budget::TransferSlots);
}

// The static is filled on the first call, and the language makes other threads wait until that is
// done. The pointer is to a const catalogue, so nothing can be registered through it afterwards
// and every link can share the one object.
std::shared_ptr<const RequestCatalogue> ProgramRequestTypes() {
    static const std::shared_ptr<const RequestCatalogue> catalogue = [] {
        auto types = std::make_shared<RequestCatalogue>();
        RegisterRequestTypes(*types);
        return types;
    }();
    return catalogue;
}

LinkSettings LinkSettingsFromConfig() {
    LinkSettings settings;
    // Taken once into a local, so that host and port come from the same answer.
    const ServiceEndpoints endpoints = CurrentServiceEndpoints();
    settings.host = endpoints.relayHost;
    settings.port = endpoints.relayPort;
    settings.proxy = CurrentProxyChoice();
    // The function itself, not its result: it runs when credentials are asked for, and may then
    // sign in.
    settings.credentials = &CredentialsFromConfig;
    settings.handlers = ProgramRequestTypes();
    settings.scopes = std::make_shared<ShareScopes>(
        [] { return StorageContextFromConfig(Config::GetDirectoryToSync()); });
    settings.releases = std::make_shared<SelfUpdatePolicy>();
    settings.rates = ProgramTransferRates();
    // A side effect beyond the returned settings: the shared cache gets its budget here, so a
    // changed limit takes hold when settings are next built. The count is widened before the shift
    // because bytes can exceed 32 bits: 4096 MiB is 4294967296 bytes, which a 32-bit value would
    // turn into 0.
    ThumbnailCache::Shared().SetBudget(uint64_t{Config::GetThumbnailCacheMiB()} << 20);
    return settings;
}

} // namespace tesra

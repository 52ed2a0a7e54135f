#pragma once

#include "link/ServiceTrouble.h"
#include "link/StatusCode.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tesra {

// The process-wide configuration: the storage folder, the account, the
// storage identity, a few flags and, in memory only, the session token. All
// values sit behind one lock that is never held across a network exchange.
class Config {
public:
    Config() = delete;

    // File.
    static bool Load(const std::string& path);
    static bool Save();
    static std::string ToJson();
    static bool Reset();
    static std::string GetConfigPath();

    // Sign-in.
    static StatusCode SignIn();
    static bool IsSignedIn();
    // What kept the last sign-in from succeeding, and the network layer's
    // words for it (None, and empty, after a success).
    static ServiceTrouble SignInTrouble();
    static std::string SignInTroubleDetail();
    // Whether an account is stored: an e-mail address and a password digest.
    static bool HasAccount();
    static std::string GetToken();

    // Values.
    static std::string GetDirectoryToSync();
    static void SetDirectoryToSync(const std::string& path);
    static std::string GetEmail();
    static void SetEmail(const std::string& email);
    static std::string GetPasswordHash();
    static void SetPasswordHash(const std::string& hash);
    // The file key as raw bytes (32 for a 64-digit key); empty when the
    // stored text is not hexadecimal.
    static std::string GetFileEncryptionKey();
    static void SetFileEncryptionKey(const std::string& key);
    static std::string GetStorageId();
    static void SetStorageId(const std::string& id);
    static bool IsApplicationUpdated();
    static void SetApplicationUpdated(bool updated);
    static bool IsFirstTime();
    static void SetFirstTime(bool firstTime);
    // Kept across restarts: a paused program opens no link.
    static bool IsServingPaused();
    static void SetServingPaused(bool paused);
    static bool IsLoggingActivated();
    static std::string GetReleaseMode();
    static std::string GetLogDir();
    static void SetLogDir(const std::string& folder);
    static std::string GetLogFilePattern();
    static void SetLogFilePattern(const std::string& pattern);
    // Network: a proxy URL, "direct", or empty for the environment's; the
    // speed limits in KiB/s, 0 for none.
    static std::string GetProxy();
    static void SetProxy(const std::string& proxy);
    static uint32_t GetUploadLimitKiBs();
    static void SetUploadLimitKiBs(uint32_t limit);
    static uint32_t GetDownloadLimitKiBs();
    static void SetDownloadLimitKiBs(uint32_t limit);

    // Places inside the storage folder.
    static std::string GetApplicationFolder();
    static std::string GetDatabasePath();
    static std::string GetTemporaryFolder();
    static std::string GetTemporaryPath();
    static std::string GetThumbnailsFolder();

    // Service endpoints.
    static std::string GetApiHost();
    static uint16_t GetApiPort();
    static std::string GetRelayHost();
    static uint16_t GetRelayPort();

    // Test seam: called by Save between writing the new file and renaming
    // it over the old one. The program never sets it.
    static void SetSaveInterruptionForTesting(std::function<void()> hook);
};

} // namespace tesra

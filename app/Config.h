#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tesra {

// The process-wide configuration: the stored values of the settings table
// (app/SettingsTable.h), behind one lock. The account's session with the
// service is AccountSession's, the places in the storage folder LocalPaths'.
class Config {
public:
    Config() = delete;

    // File.
    static bool Load(const std::string& path);
    static bool Save();
    // The configuration as the log shows it: what the table keeps out of
    // the log left out.
    static std::string LoggedText();
    // Forgets the account: every value of the account back to its default
    // (the machine's kept), then saves.
    static bool Reset();
    static std::string GetConfigPath();

    // Whether an account is stored: an e-mail address and a password digest.
    static bool HasAccount();

    // Values.
    static std::string GetDirectoryToSync();
    // Only stores the path: whoever chooses a folder makes it.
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
    // The most the lasting thumbnails may take, in MiB (0: none kept).
    static uint32_t GetThumbnailCacheMiB();
    static void SetDownloadLimitKiBs(uint32_t limit);

    // Test seam: called by Save between writing the new file and renaming
    // it over the old one. The program never sets it.
    static void SetSaveInterruptionForTesting(std::function<void()> hook);
};

} // namespace tesra

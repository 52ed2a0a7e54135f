#pragma once

#include <string>

namespace tesra {

// The program's built-in identity. The service relies on these values, so
// they are the same on every platform.
std::string GetApplicationName();
std::string GetProductName();
std::string GetModuleName();
std::string GetVersion();
std::string GetVersionDescription();
std::string GetReleaseOS();
std::string GetCpuArchitecture();

// Service endpoints: one host name (a build setting) serves the API and the
// relay; the ports are fixed decimal texts.
std::string GetApiHostName();
std::string GetApiPortText();
std::string GetRelayHostName();
std::string GetRelayPortText();

// "internal" only for exactly that stored text; everything else "public".
std::string ReleaseModeFor(const std::string& stored);

// Fixed names of the program's files and folders.
extern const char* const kApplicationFolderName;
extern const char* const kDatabaseFileName;
extern const char* const kTemporaryFolderName;
extern const char* const kThumbnailsFolderName;
extern const char* const kLogsFolderName;
extern const char* const kConfigFileName;

} // namespace tesra

#pragma once

#include <string>

namespace tesra::test {

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes. Paths given to its helpers are relative.
class TempFolder {
public:
    TempFolder();
    // Below `base` instead of the system's temporary folder.
    explicit TempFolder(const std::string& base);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string Path(const std::string& relative) const;

    std::string MakeFolder(const std::string& relative) const;
    std::string MakeFile(const std::string& relative, const std::string& content = "") const;
    std::string MakeLink(const std::string& relative, const std::string& target) const;
    std::string Read(const std::string& relative) const;
    bool Has(const std::string& relative) const;
    // Lets every user reach the folder (tests that drop privileges).
    void OpenToEveryone() const;

private:
    std::string path_;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& content);

} // namespace tesra::test

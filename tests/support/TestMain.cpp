// The main of every test program: thumbnails come from the helper built
// beside the program, as they would once installed, and shares are kept in
// the configured storage folder, as the program keeps them. The service is
// one a test starts, on ports of its own, never the product's. Lasting
// thumbnails go to a cache folder of the test program's own, never the
// user's.

#include "app/Composition.h"
#include "tests/support/LocalService.h"
#include "transfer/ThumbnailHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A fresh cache folder for this process, removed when it ends.
class ProcessCacheFolder {
public:
    ProcessCacheFolder() {
        std::string pattern = std::filesystem::temp_directory_path() / "brumet-cache-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        ::setenv("XDG_CACHE_HOME", path_.c_str(), 1);
    }
    ~ProcessCacheFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }

private:
    std::string path_;
};

} // namespace

int main(int argc, char** argv) {
    const ProcessCacheFolder cache;
    tesra::ThumbnailHelper::SetProgram(BRUMET_THUMBNAILER);
    tesra::UseConfiguration();
    tesra::test::LocalService::PointAtNoService();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

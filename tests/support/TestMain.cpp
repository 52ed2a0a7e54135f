// The main of every test program: thumbnails come from the helper built
// beside the program, as they would once installed, and shares are kept in
// the configured storage folder, as the program keeps them. The service is
// one a test starts, on ports of its own, never the product's.

#include "app/Composition.h"
#include "tests/support/LocalService.h"
#include "transfer/ThumbnailHelper.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    tesra::ThumbnailHelper::SetProgram(BRUMET_THUMBNAILER);
    tesra::UseConfiguration();
    tesra::test::LocalService::PointAtNoService();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

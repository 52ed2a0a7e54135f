// The main of every test program: thumbnails come from the helper built
// beside the program, as they would once installed, and shares are kept in
// the configured storage folder, as the program keeps them.

#include "app/Composition.h"
#include "transfer/ThumbnailHelper.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    tesra::ThumbnailHelper::SetProgram(BRUMET_THUMBNAILER);
    tesra::UseConfiguration();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

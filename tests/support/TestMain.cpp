// The main of every test program: thumbnails come from the helper built
// beside the program, as they would once installed.

#include "transfer/ThumbnailHelper.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    tesra::ThumbnailHelper::SetProgram(BRUMET_THUMBNAILER);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

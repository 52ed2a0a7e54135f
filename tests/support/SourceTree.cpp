/*
 * Reads a source file whole in binary mode; a failed open yields no data, hence an empty text.
 */
#include "tests/support/SourceTree.h"

#include <fstream>
#include <sstream>

namespace tesra::test {

std::string SourceFileText(const std::string& relative) {
    std::ifstream in(std::string(BRUMET_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace tesra::test

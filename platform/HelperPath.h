#pragma once

#include <string>

namespace tesra {

// Where a helper program of ours is: beside this program when it is there
// (a build folder, a test run), else in the folder the package installs
// helpers to.
std::string HelperProgramPath(const std::string& name);

} // namespace tesra

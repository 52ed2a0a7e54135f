#include "files/CopyName.h"

#include "files/EntryOperations.h"
#include "files/FileQueries.h"
#include "files/FolderWalk.h"
#include "files/PathNames.h"
#include "platform/RandomBytes.h"
#include "platform/Text.h"

namespace tesra {

namespace {

// The first "stem copy (N)extension" for which `taken` says no.
template <typename Taken> std::string FirstFreeCopyName(const std::string& name, Taken taken) {
    for (unsigned long n = 1;; ++n) {
        const std::string candidate = NumberedCopyName(name, n);
        if (!taken(candidate)) return candidate;
    }
}

} // namespace

std::string NumberedCopyName(const std::string& name, unsigned long n) {
    return GetStem(name) + " copy (" + std::to_string(n) + ")" + GetExtension(name);
}

std::string UniqueCopyName(const std::string& path) {
    const std::string folder = GetParentPath(path);
    const auto inFolder = [&folder](const std::string& name) {
        return folder.empty() ? name : ChildPath(folder, name);
    };
    return inFolder(FirstFreeCopyName(
        GetFileName(path), [&](const std::string& name) { return IsPresent(inFolder(name)); }));
}

std::string UniqueCopyNameAt(int folder, const std::string& name) {
    return FirstFreeCopyName(
        name, [folder](const std::string& candidate) { return IsPresentAt(folder, candidate); });
}

std::string HiddenPartialName() {
    std::string random;
    RandomBytes(8, random);
    return "." + UpperHex(random) + ".brumet-partial";
}

} // namespace tesra

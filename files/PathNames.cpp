/*
 * Takes apart the last element of a path as SplitPath yields it, so both kinds of separator count.
 * GetStem and GetExtension cut the name at the same dot, found by ExtensionStart, so the two
 * joined give the name back. GetPathWithoutExtension puts parent and stem together again and
 * passes the result through NormalizePath.
 */
#include "files/PathNames.h"

#include "files/PathElements.h"
#include "files/StoragePath.h"

namespace tesra {

namespace {

size_t ExtensionStart(const std::string& name) {
    if (name == "." || name == "..") {
        return std::string::npos;
    }
    return name.rfind('.');
}

} // namespace

std::string GetFileName(const std::string& path) {
    const PathElements elements = SplitPath(path);
    return elements.empty() ? std::string() : elements.back();
}

std::string GetExtension(const std::string& path) {
    const std::string name = GetFileName(path);
    const size_t dot = ExtensionStart(name);
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string GetStem(const std::string& path) {
    const std::string name = GetFileName(path);
    const size_t dot = ExtensionStart(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string GetPathWithoutExtension(const std::string& path) {
    const std::string parent = GetParentPath(path);
    const std::string stem = GetStem(path);
    // With either part empty no slash is added: "x.txt" gives "x", not "/x".
    if (parent.empty() || stem.empty()) {
        return NormalizePath(parent + stem);
    }
    return NormalizePath(parent.back() == '/' ? parent + stem : parent + "/" + stem);
}

std::string GetParentPath(const std::string& path) {
    PathElements elements = SplitPath(path);
    if (!elements.empty()) {
        // For "a/b/" this removes only the final ".", leaving "a/b".
        elements.pop_back();
    }
    return JoinElements(elements);
}

} // namespace tesra

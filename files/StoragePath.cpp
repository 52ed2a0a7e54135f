/*
 * Cleans path text, joins it and decides whether a path stays inside a folder. Some functions work
 * on text alone, such as NormalizePath, JoinPath and IsInside, and see no links. CanonicalPath
 * asks the kernel for an object's real name, and ResolvePath compares that name with the root's.
 * IsDestinationInside does the same for paths that may not exist yet, by way of their nearest
 * existing ancestor. A joined path is thus to be resolved before it is relied on to lie inside the
 * root.
 */
#include "files/StoragePath.h"

#include "files/PathElements.h"
#include "platform/FileDescriptor.h"
#include "platform/PathText.h"

#include <array>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tesra {

namespace {

// Only the ends are trimmed, and text made of nothing but `c` becomes empty.
std::string Trim(const std::string& text, char c) {
    const size_t first = text.find_first_not_of(c);
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(c);
    return text.substr(first, last - first + 1);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string TrimSlashes(const std::string& text) { return Trim(text, '/'); }

PathElements NormalElements(const std::string& path) { return NormalizeElements(SplitPath(path)); }

} // namespace

// Spaces are trimmed before tabs, so a space, a tab and then "/a" become "/a".
std::string NormalizePath(const std::string& text) {
    return LexicallyNormal(ToForwardSlashes(Trim(Trim(text, ' '), '\t')));
}

// The result starts at "/", the storage folder itself: "docs/a/" loses its last slash and becomes
// "/docs/a", and empty text becomes "/".
std::string ToStoragePath(const std::string& text) {
    std::string path = ToForwardSlashes(text);
    if (!path.empty() && IsSeparator(path.back())) {
        path.pop_back();
    }
    return LexicallyNormal("/" + TrimSlashes(path));
}

std::string NormalizeRequestPath(const std::string& text) {
    return ToStoragePath(NormalizePath(text));
}

// An absolute second part is still put beneath the base, unlike with std::filesystem's operator/:
// "/srv" and "/a/" give "/srv/a". A ".." in it can climb out of the base, so joining proves
// nothing about where the path lies.
std::string JoinPath(const std::string& base, const std::string& storagePath) {
    std::string joined = ToForwardSlashes(base);
    const std::string tail = ToForwardSlashes(storagePath);
    if (!joined.empty() && !tail.empty() && joined.back() != '/' && tail.front() != '/') {
        joined += '/';
    }
    joined += tail;
    if (!joined.empty() && joined.back() == '/') {
        joined.pop_back();
    }
    return LexicallyNormal(joined);
}

// Works only for an object that exists, links followed; on failure `out` is left empty.
bool CanonicalPath(const std::string& path, std::string& out) {
    out.clear();
    if (!IsValidPathText(path)) {
        return false;
    }
    const std::string normal = NormalizePath(path);
    if (normal.empty()) {
        return false;
    }
    // Opened once and named by the kernel: no walk of its own, element by
    // element, through every link on the way.
    const FileDescriptor object(::open(normal.c_str(), O_PATH | O_CLOEXEC));
    std::string canonical;
    if (!object.IsValid() || !KernelPath(object.Get(), canonical)) {
        return false;
    }
    out = LexicallyNormal(canonical);
    return true;
}

// readlink adds no terminator and cuts long names silently, so a result that fills the whole
// buffer is refused as possibly cut.
bool KernelPath(int fd, std::string& path) {
    std::array<char, PATH_MAX + 1> buffer;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(self.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return false;
    path.assign(buffer.data(), static_cast<size_t>(length));
    return true;
}

// Compares element by element, so "/srvx" is not inside "/srv" although the text begins alike. A
// folder counts as inside itself.
bool IsInside(const std::string& path, const std::string& folder) {
    if (IsPlainNormal(path) && IsPlainNormal(folder)) return IsPlainInside(path, folder);
    PathElements folderElements = NormalElements(folder);
    if (!folderElements.empty() && folderElements.back() == ".") {
        folderElements.pop_back();
    }
    const PathElements pathElements = NormalElements(path);
    // An empty folder contains nothing; without this check std::equal would find every path inside
    // it.
    if (folderElements.empty() || pathElements.size() < folderElements.size()) {
        return false;
    }
    return std::equal(folderElements.begin(), folderElements.end(), pathElements.begin());
}

bool SamePathElements(const std::string& first, const std::string& second) {
    if (IsPlainNormal(first) && IsPlainNormal(second)) return first == second;
    return NormalElements(first) == NormalElements(second);
}

// A root that cannot be resolved is compared by its text instead.
std::string CanonicalRoot(const std::string& root) {
    std::string canonical;
    if (CanonicalPath(root, canonical)) {
        return canonical;
    }
    return NormalizePath(root);
}

// InvalidPath means the path could not be resolved, for instance because nothing is there;
// OutsideAllowedDirectory means it exists elsewhere. ShareScopes refuses a share at this step only
// for the second.
StatusCode ResolvePath(const std::string& root, const std::string& path, std::string& out) {
    out.clear();
    std::string canonical;
    if (!CanonicalPath(path, canonical)) {
        return StatusCode::InvalidPath;
    }
    if (!IsInside(canonical, CanonicalRoot(root))) {
        return StatusCode::OutsideAllowedDirectory;
    }
    out = NormalizePath(canonical);
    return StatusCode::OK;
}

StatusCode ResolveJoinedPath(const std::string& root, const std::string& base,
                             const std::string& storagePath, std::string& out) {
    return ResolvePath(root, JoinPath(base, storagePath), out);
}

// For "/srv/a/new/f.txt" with only "/srv/a" present, the walk goes up from "f.txt" and "new" to
// "a", whose real place must lie inside the real root.
bool IsDestinationInside(const std::string& path, const std::string& root) {
    if (!IsValidPathText(path) || !IsInside(path, root)) {
        return false;
    }
    const std::string canonicalRoot = CanonicalRoot(root);
    std::error_code error;
    for (fs::path probe = fs::path(NormalizePath(path)); !probe.empty();
         probe = probe.parent_path()) {
        // symlink_status looks at the link itself, so a dangling link stops the walk here instead
        // of passing for a free name.
        if (fs::symlink_status(probe, error).type() != fs::file_type::not_found) {
            // A dangling link cannot be resolved: refusing it keeps a write
            // from creating its target wherever it points.
            std::string canonical;
            return CanonicalPath(probe.string(), canonical) && IsInside(canonical, canonicalRoot);
        }
        // The parent of "/" is "/" again, so the loop would not end by itself.
        if (probe == probe.parent_path()) {
            break;
        }
    }
    return false;
}

// Drops the shared leading elements, then writes one ".." for each base element left. For
// "/srv/a/b" against "/srv" that leaves "a/b", returned as "/a/b".
std::string RelativePath(const std::string& path, const std::string& base) {
    std::string relative;
    if (!path.empty() && !base.empty()) {
        const PathElements pathElements = NormalElements(path);
        const PathElements baseElements = NormalElements(base);
        if (pathElements == baseElements) {
            relative = "./";
        } else if (pathElements.front() != baseElements.front()) {
            relative = JoinElements(pathElements);
        } else {
            size_t common = 0;
            while (common < pathElements.size() && common < baseElements.size() &&
                   pathElements[common] == baseElements[common]) {
                ++common;
            }
            PathElements result;
            for (size_t i = common; i < baseElements.size(); ++i) {
                if (baseElements[i] != "." && baseElements[i] != "/") result.emplace_back("..");
            }
            for (size_t i = common; i < pathElements.size(); ++i) {
                if (pathElements[i] != "." && pathElements[i] != "/")
                    result.push_back(pathElements[i]);
            }
            relative = JoinElements(result);
        }
    }
    // Whatever was built becomes a storage path with a leading slash.
    return NormalizePath(ToStoragePath(LexicallyNormal(relative)));
}

} // namespace tesra

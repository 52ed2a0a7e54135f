/*
 * Splits, normalises and compares paths purely as text. SplitPath cuts a path into elements,
 * NormalizeElements folds "." and "..", and JoinElements puts the text together again;
 * LexicallyNormal runs the three in that order. IsPlainNormal recognises paths that need none of
 * this, which lets LexicallyNormal return them unchanged and ElementsBelow compare them without
 * splitting. The functions share no state.
 */
#include "files/PathElements.h"

#include <algorithm>

namespace tesra {

namespace {

const char kRootDirectory[] = "/";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsOrdinaryName(const std::string& element) {
    return element != "." && element != ".." && element != kRootDirectory;
}

} // namespace

std::string ToForwardSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

PathElements SplitPath(const std::string& path) {
    PathElements elements;
    size_t i = 0;
    // Only the root is recorded here; the loop below then skips the whole leading run, so "//a"
    // gives "/" and "a".
    if (!path.empty() && IsSeparator(path[0])) {
        elements.emplace_back(kRootDirectory);
    }
    while (i < path.size()) {
        while (i < path.size() && IsSeparator(path[i]))
            ++i;
        const size_t start = i;
        while (i < path.size() && !IsSeparator(path[i]))
            ++i;
        if (i > start) {
            elements.emplace_back(path.substr(start, i - start));
        }
    }
    const bool trailingSeparator = !path.empty() && IsSeparator(path.back());
    const bool onlyRoot = elements.size() == 1 && elements[0] == kRootDirectory;
    // "a/" becomes "a" and ".", but "/" stays the root alone.
    if (trailingSeparator && !onlyRoot) {
        elements.emplace_back(".");
    }
    return elements;
}

std::string JoinElements(const PathElements& elements) {
    std::string text;
    for (const std::string& element : elements) {
        if (element == kRootDirectory && text.empty()) {
            text = kRootDirectory;
            continue;
        }
        // The root already ends in a separator, so "/", "a", "b" join to "/a/b" and not "//a/b".
        if (!text.empty() && text.back() != '/') {
            text += '/';
        }
        text += element;
    }
    return text;
}

PathElements NormalizeElements(const PathElements& elements) {
    PathElements result;
    const size_t count = elements.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string& element = elements[i];
        const bool firstOrLast = i == 0 || i + 1 == count;
        if (element == "." && !firstOrLast) {
            continue;
        }
        // Only an ordinary name can be taken back: "a/b/../c" becomes "a/c", while the ".." in
        // "/.." or "../.." stays because nothing before it can be removed.
        if (element == ".." && !result.empty() && IsOrdinaryName(result.back())) {
            result.pop_back();
            const bool onlyFinalDotLeft = i + 2 == count && elements.back() == ".";
            if (result.empty() && onlyFinalDotLeft) {
                result.emplace_back(".");
            }
            continue;
        }
        result.push_back(element);
    }
    // "a/.." folds away to nothing and becomes "."; an input without elements stays empty.
    if (result.empty() && !elements.empty()) {
        result.emplace_back(".");
    }
    return result;
}

bool IsPlainNormal(const std::string& path) {
    if (path.empty()) return false;
    if (path == kRootDirectory) return true;
    if (path.back() == '/') return false;
    size_t start = path.front() == '/' ? 1 : 0;
    // After the last element, end equals the size and start moves one past it, which ends the
    // loop. A doubled separator, as in "a//b", shows up as an element of length 0.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && path[end] != '/') {
            if (path[end] == '\\') return false;
            ++end;
        }
        const size_t length = end - start;
        if (length == 0) return false;
        if (path[start] == '.' && (length == 1 || (length == 2 && path[start + 1] == '.'))) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Both paths must have passed IsPlainNormal, which also rules out an empty path before front() is
// called. Checking the character after the prefix keeps "/ab" from counting as inside "/a".
bool IsPlainInside(const std::string& path, const std::string& folder) {
    if (folder == kRootDirectory) return path.front() == '/';
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// Valid only after IsPlainInside said yes. For "/a/b/c" and "/a" it skips the folder's 2
// characters and the slash, leaving "b/c"; the root has no further slash to skip.
std::string PlainRelative(const std::string& path, const std::string& folder) {
    if (path.size() == folder.size()) return {};
    return path.substr(folder == kRootDirectory ? 1 : folder.size() + 1);
}

std::string LexicallyNormal(const std::string& path) {
    if (path.empty() || IsPlainNormal(path)) {
        return path;
    }
    return JoinElements(NormalizeElements(SplitPath(path)));
}

bool ElementsBelow(const std::string& path, const std::string& folder, std::string& relative) {
    if (IsPlainNormal(path) && IsPlainNormal(folder)) {
        if (!IsPlainInside(path, folder)) return false;
        relative = PlainRelative(path, folder);
        return true;
    }
    PathElements folderElements = NormalizeElements(SplitPath(folder));
    // A folder given as "/a/" ends in a "." element, which would keep "/a/b" from matching. A
    // folder that is just "." is left with no elements and matches nothing.
    if (!folderElements.empty() && folderElements.back() == ".") folderElements.pop_back();
    const PathElements pathElements = NormalizeElements(SplitPath(path));
    if (folderElements.empty() || pathElements.size() < folderElements.size() ||
        !std::equal(folderElements.begin(), folderElements.end(), pathElements.begin())) {
        return false;
    }
    relative.clear();
    for (size_t i = folderElements.size(); i < pathElements.size(); ++i) {
        const std::string& element = pathElements[i];
        if (element == ".") continue;
        // A ".." that outlived normalisation leads above the folder, as with "../.." measured
        // against "..".
        if (element == "..") return false;
        if (!relative.empty()) relative += '/';
        relative += element;
    }
    return true;
}

void SplitLast(const std::string& relative, std::string& parent, std::string& name) {
    const size_t slash = relative.rfind('/');
    parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    name = slash == std::string::npos ? relative : relative.substr(slash + 1);
}

} // namespace tesra

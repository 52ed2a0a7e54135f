#pragma once

#include "link/StatusCode.h"

#include <string>

namespace tesra {

// Blanks, then tabs, trimmed from both ends; lexically normalised; "/"
// separators.
std::string NormalizePath(const std::string& text);

// The storage form: "/" first, lexically normal, "/" separators. An empty
// text gives "/".
std::string ToStoragePath(const std::string& text);

// The normalised form of a request's "path".
std::string NormalizeRequestPath(const std::string& text);

// The base with the storage path appended and lexically normalised. ".."
// elements may climb above the base: use the result only through a guarded
// operation.
std::string JoinPath(const std::string& base, const std::string& storagePath);

// The canonical form of an existing object (links resolved); false when it
// does not exist, cannot be resolved or the text is not a valid path.
bool CanonicalPath(const std::string& path, std::string& out);

// Where the kernel says the open object is now (its path from the top of
// the file system); false when it cannot say.
bool KernelPath(int fd, std::string& path);

// Whether the path is the folder or lies below it, element by element,
// without reading the disk.
bool IsInside(const std::string& path, const std::string& folder);

// Whether two paths name the same elements after lexical normalisation.
bool SamePathElements(const std::string& first, const std::string& second);

// The root folder as the containment tests compare it: its canonical form
// when it exists (so a root reached through a link works), else its
// normalised text.
std::string CanonicalRoot(const std::string& root);

// The standard resolution: InvalidPath when the object cannot be resolved,
// OutsideAllowedDirectory when it resolves outside the root, else OK with
// the resolved path.
StatusCode ResolvePath(const std::string& root, const std::string& path, std::string& out);
StatusCode ResolveJoinedPath(const std::string& root, const std::string& base,
                             const std::string& storagePath, std::string& out);

// Whether an object that may not exist yet would be created inside the
// root: lexically inside, and its nearest existing ancestor (the path
// itself when it exists, links included) resolves inside the root.
bool IsDestinationInside(const std::string& path, const std::string& root);

// The storage path of `path` relative to `base`; "/." for the base itself.
std::string RelativePath(const std::string& path, const std::string& base);

} // namespace tesra

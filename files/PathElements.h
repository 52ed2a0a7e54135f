#pragma once

#include <string>
#include <vector>

namespace tesra {

// A path split into its elements: an optional root directory "/", then the
// names between separators. Both "/" and "\" separate; runs of separators
// count as one; a trailing separator yields a final element ".".
using PathElements = std::vector<std::string>;

PathElements SplitPath(const std::string& path);
std::string JoinElements(const PathElements& elements);

// Lexical normalisation, never consulting the disk: "." dropped unless
// first or last, ".." removing a preceding ordinary name, an empty result
// becoming ".".
PathElements NormalizeElements(const PathElements& elements);
std::string LexicallyNormal(const std::string& path);

// Whether `path` is already in its lexically normal form with no "." or
// ".." element at all ("/", "/a/b", "a/b"): its text then says all that
// its elements would, and it can be compared as text.
bool IsPlainNormal(const std::string& path);
// For two such paths: whether `path` is `folder` or lies below it, and
// what lies between them ("" for the folder itself).
bool IsPlainInside(const std::string& path, const std::string& folder);
std::string PlainRelative(const std::string& path, const std::string& folder);

// The elements of `path` after those of `folder`, when `path` starts with
// them, joined with "/"; false when it does not, or climbs out again.
bool ElementsBelow(const std::string& path, const std::string& folder, std::string& relative);

// "a/b/c" split into "a/b" and "c"; "c" into "" and "c".
void SplitLast(const std::string& relative, std::string& parent, std::string& name);

// Every "\" turned into "/".
std::string ToForwardSlashes(std::string text);

} // namespace tesra

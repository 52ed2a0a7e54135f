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

// Every "\" turned into "/".
std::string ToForwardSlashes(std::string text);

} // namespace tesra

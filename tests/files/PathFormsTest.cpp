/*
 * Checks the text rules for paths with tables of inputs and expected results. NormalizePath cleans
 * a path, and ToStoragePath and NormalizeRequestPath give forms that start with a slash. JoinPath
 * puts such a path below a base folder, and RelativePath goes the other way.
 */
#include "files/StoragePath.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

// Spaces are trimmed before tabs, once each: " \ta" loses both, but "\t a" keeps its space. A ".."
// cancels the name before it, and one with nothing to cancel stays, so "a/../../x" becomes "../x"
// and the climb still shows.
TEST(NormalizePath, TrimsAndNormalisesLexically) {
    const TextCase cases[] = {
        // valid forms
        {"", ""},
        {"a/b", "a/b"},
        {"/a/b", "/a/b"},
        {"/", "/"},
        {"/a/..b/.c/b..", "/a/..b/.c/b.."},
        // oddly formatted
        {"  a/b  ", "a/b"},
        {"\ta\t", "a"},
        {" \ta", "a"},
        {"\t a", " a"},
        {"a//b", "a/b"},
        {"a\\b", "a/b"},
        {"a/./b", "a/b"},
        {"./a", "./a"},
        {"a/b/..", "a"},
        {"a/..", "."},
        {"Photos/2019/", "Photos/2019/."},
        {"a/b/.", "a/b/."},
        // climbing
        {"/../x", "/../x"},
        {"../x", "../x"},
        {"a/../../x", "../x"},
        {"a\\..\\..\\x", "../x"},
    };
    for (const auto& c : cases) {
        // The brackets make spaces and tabs at the ends visible in a failure message.
        EXPECT_EQ(NormalizePath(c.input), c.expected) << "[" << c.input << "]";
    }
}

// Trailing slashes are dropped here, where NormalizePath turns them into "/."; a dot already
// written, as in "/a/./", is kept.
TEST(ToStoragePath, AlwaysStartsAtTheRoot) {
    const TextCase cases[] = {
        {"", "/"},
        {"/", "/"},
        {"Photos/2019", "/Photos/2019"},
        {"/Photos//2019", "/Photos/2019"},
        {"a/", "/a"},
        {"///a///", "/a"},
        {"\\x", "/x"},
        {"/a/./", "/a/."},
        {"/.", "/."},
        {"../x", "/../x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToStoragePath(c.input), c.expected) << "[" << c.input << "]";
    }
}

// The results fit NormalizePath followed by ToStoragePath: the trailing slash of "/Photos/2019/"
// becomes "/.", which the second step keeps.
TEST(NormalizeRequestPath, GivesTheRequestForm) {
    const TextCase cases[] = {
        {"", "/"},
        {"   ", "/"},
        {"Photos/2019", "/Photos/2019"},
        {"  /Photos/2019/ ", "/Photos/2019/."},
        {"\t/a\t", "/a"},
        {"..\\..\\x", "/../../x"},
        {"/x/..", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeRequestPath(c.input), c.expected) << "[" << c.input << "]";
    }
}

// The result is not held below the base: "/data" and "/../x" make "/data/../x", which normalises
// to "/x". Callers that need confinement must check for it.
TEST(JoinPath, AppendsAndNormalises) {
    const struct {
        std::string base;
        std::string storage;
        std::string expected;
    } cases[] = {
        // valid forms
        {"/data", "/Photos", "/data/Photos"},
        {"/data", "Photos", "/data/Photos"},
        {"/data", "", "/data"},
        {"/data", "/", "/data"},
        {"/data/", "/x", "/data/x"},
        {"/data", "/.", "/data/."},
        {"/data", "/a b/c", "/data/a b/c"},
        // a colon has no meaning on this platform: no sibling can be named
        {"/data:", "x", "/data:/x"},
        {"/data", "C:/x", "/data/C:/x"},
        // escape attempts land outside the base, lexically
        {"/data", "/../x", "/x"},
        {"/data", "../../x", "/../x"},
        {"/data", "..\\..\\x", "/../x"},
        {"/data", "/..\\x", "/x"},
        {"/data", "a\\..\\..\\x", "/x"},
        {"/data/root", "/x/../../y", "/data/y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JoinPath(c.base, c.storage), c.expected) << c.base << " + " << c.storage;
    }
}

// A result that begins with "/.." means that the path is not below the base.
TEST(RelativePath, GivesTheStoragePathBelowTheBase) {
    const struct {
        std::string path;
        std::string base;
        std::string expected;
    } cases[] = {
        {"/data/Photos/a.jpg", "/data", "/Photos/a.jpg"},
        {"/data/Photos/a.jpg", "/data/", "/Photos/a.jpg"},
        {"/data", "/data", "/."},
        {"/data/a b", "/data", "/a b"},
        {"/other/x", "/data", "/../other/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RelativePath(c.path, c.base), c.expected) << c.path << " from " << c.base;
    }
}

} // namespace
} // namespace tesra

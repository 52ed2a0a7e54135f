/*
 * Finds free names for copies and recovered entries by counting up from 1 and testing each
 * candidate against the folder. A name is free only at the moment of the test, so the caller must
 * create or rename without overwriting and be ready to ask again, as GiveBack does.
 */
#include "files/CopyName.h"

#include "files/EntryOperations.h"
#include "files/FileQueries.h"
#include "files/FolderWalk.h"
#include "files/PathNames.h"

namespace tesra {

namespace {

// The first "stem copy (N)extension" for which `taken` says no.
template <typename Taken> std::string FirstFreeCopyName(const std::string& name, Taken taken) {
    for (unsigned long n = 1;; ++n) {
        const std::string candidate = NumberedCopyName(name, n);
        if (!taken(candidate)) return candidate;
    }
}

// The longest name a folder takes.
constexpr size_t kNameMax = 255;

// `stem` cut to at most `room` bytes, at the start of a UTF-8 character.
std::string CutStem(const std::string& stem, size_t room) {
    if (stem.size() <= room) return stem;
    size_t end = room;
    // Steps back over UTF-8 continuation bytes: "abcé" is 5 bytes, and with room for 4 the cut
    // moves from 4 to 3, leaving "abc".
    while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80)
        --end;
    return stem.substr(0, end);
}

std::string RecoveredName(const std::string& name, unsigned long n) {
    const std::string mark = n == 1 ? " (recovered)" : " (recovered " + std::to_string(n) + ")";
    const std::string extension = GetExtension(name);
    const size_t fixed = mark.size() + extension.size();
    // The mark and extension are kept whole and the stem gives way: 12 bytes of " (recovered)" and
    // a 4-byte extension leave it 239.
    const std::string stem = CutStem(GetStem(name), fixed < kNameMax ? kNameMax - fixed : 0);
    return stem + mark + extension;
}

} // namespace

std::string NumberedCopyName(const std::string& name, unsigned long n) {
    return GetStem(name) + " copy (" + std::to_string(n) + ")" + GetExtension(name);
}

std::string UniqueCopyName(const std::string& path) {
    const std::string folder = GetParentPath(path);
    // Without a parent folder the bare name is used.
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

std::string UniqueRecoveredNameAt(int folder, const std::string& name) {
    for (unsigned long n = 1;; ++n) {
        const std::string candidate = RecoveredName(name, n);
        if (!IsPresentAt(folder, candidate)) return candidate;
    }
}

} // namespace tesra

/*
 * Keeps a listing as small records that point into one shared text, and turns it into a reply. Add
 * appends an entry's path and name to the text and notes their place; operator[] and Find build
 * views back from those offsets, so growth of the text leaves the records good but not the views
 * handed out earlier. Find needs byte order: after MarkUnordered, Order has to run before it.
 */
#include "files/Listing.h"

#include "link/Frame.h"

#include <algorithm>
#include <charconv>

namespace tesra {

namespace {

// The decimal text of `value` in `buffer`.
std::string_view Decimal(uint64_t value, char (&buffer)[24]) {
    // A uint64_t has at most 20 digits, so 24 characters are enough and the error code needs no
    // check. The view points into the caller's buffer and lasts no longer than it.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return {buffer, static_cast<size_t>(end - buffer)};
}

} // namespace

ObjectInfo Listing::Entry::Info() const {
    ObjectInfo info;
    info.SetName(std::string(name));
    info.SetPath(std::string(path));
    if (isFile) {
        info.SetIsFile("1");
        info.SetSize(std::to_string(size));
    }
    info.SetLastModified(lastModified);
    info.SetStatus(StatusCode::OK);
    return info;
}

// The members and values of ObjectInfo::ToJson for a listed object.
void Listing::Entry::WriteJson(JsonStreamWriter& writer) const {
    // One buffer for each number, because both views are still in use when TextObject reads the
    // list.
    char sizeText[24];
    char timeText[24];
    writer.TextObject({{"name", name},
                       {"path", path},
                       {"isFile", isFile ? "1" : "0"},
                       {"size", isFile ? Decimal(size, sizeText) : std::string_view()},
                       {"lastModified", Decimal(lastModified, timeText)},
                       {"hash", ""},
                       {"overwrite", "0"},
                       {"status", "OK"},
                       {"destinationPath", ""},
                       {"absolutePath", path}});
}

void Listing::clear() {
    text_.clear();
    stored_.clear();
    ordered_ = true;
}

std::string_view Listing::PathOf(const Stored& stored) const {
    return std::string_view(text_).substr(stored.pathAt, stored.pathSize);
}

Listing::Entry Listing::operator[](size_t index) const {
    const Stored& stored = stored_[index];
    Entry entry;
    entry.path = PathOf(stored);
    entry.name = std::string_view(text_).substr(stored.pathAt + stored.pathSize, stored.nameSize);
    entry.isFile = stored.isFile;
    entry.size = stored.size;
    entry.lastModified = stored.lastModified;
    return entry;
}

std::optional<Listing::Entry> Listing::Find(std::string_view path) const {
    const auto found = std::lower_bound(
        stored_.begin(), stored_.end(), path,
        [this](const Stored& stored, std::string_view wanted) { return PathOf(stored) < wanted; });
    // lower_bound gives the first path not less than the wanted one, which may be a different
    // path, so equality is checked as well.
    if (found == stored_.end() || PathOf(*found) != path) return std::nullopt;
    return (*this)[static_cast<size_t>(found - stored_.begin())];
}

size_t Listing::Add(std::string_view path, std::string_view name, const struct stat& status) {
    Stored stored{};
    // Taken before the append below. With 10 bytes in the text, "a/b.txt" and "b.txt" give pathAt
    // 10, a name starting at 17 and a text of 22 bytes.
    stored.pathAt = text_.size();
    stored.pathSize = static_cast<uint32_t>(path.size());
    stored.nameSize = static_cast<uint32_t>(name.size());
    stored.isFile = S_ISREG(status.st_mode);
    stored.size = stored.isFile ? static_cast<uint64_t>(status.st_size) : 0;
    // A time before 1970 is given as 0.
    stored.lastModified =
        status.st_mtim.tv_sec >= 0 ? static_cast<uint64_t>(status.st_mtim.tv_sec) : 0;
    text_.append(path).append(name);
    stored_.push_back(stored);
    return stored_.size() - 1;
}

// The texts stay in the buffer, so the other records' offsets hold; later entries move down one
// index.
void Listing::Remove(size_t index) { stored_.erase(stored_.begin() + static_cast<long>(index)); }

void Listing::Order() {
    if (ordered_) return;
    const auto byPath = [this](const Stored& a, const Stored& b) { return PathOf(a) < PathOf(b); };
    // Stable, so of two equal paths the one added first stays in front and is the one unique
    // keeps.
    std::stable_sort(stored_.begin(), stored_.end(), byPath);
    const auto samePath = [this](const Stored& a, const Stored& b) {
        return PathOf(a) == PathOf(b);
    };
    stored_.erase(std::unique(stored_.begin(), stored_.end(), samePath), stored_.end());
    ordered_ = true;
}

PiecewiseText ListingReplyText(std::shared_ptr<const Listing> entries) {
    PiecewiseText text;
    // The head and item callbacks share ownership of the listing, which keeps it alive while the
    // reply is sent in pieces.
    text.head = [entries](JsonStreamWriter& writer) {
        writer.StartObject();
        writer.MembersOf(JsonDocument(BuildStorageInfo()));
        writer.Member("status", "OK");
        writer.Member("pathCount", std::to_string(entries->size()));
        writer.Key("paths");
        writer.StartArray();
    };
    text.items = entries->size();
    text.item = [entries](JsonStreamWriter& writer, size_t index) {
        (*entries)[index].WriteJson(writer);
    };
    text.tail = [](JsonStreamWriter& writer) {
        writer.EndArray();
        writer.EndObject();
    };
    return text;
}

} // namespace tesra

#pragma once

#include "files/ObjectInfo.h"
#include "link/JsonStreamWriter.h"
#include "link/PiecewiseReply.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tesra {

// The entries of a listing in byte order of their storage paths. Their
// texts share one buffer: a tree of a hundred thousand entries costs no
// allocation per entry, and the reply is written from it record by record.
class Listing {
public:
    // One entry, read from the listing (valid until it next changes).
    struct Entry {
        std::string_view path;
        std::string_view name;
        bool isFile = false;
        uint64_t size = 0;
        uint64_t lastModified = 0;

        // The record the object gets when it is described alone.
        ObjectInfo Info() const;
        // That record, written straight into a reply.
        void WriteJson(JsonStreamWriter& writer) const;
    };

    void clear();
    size_t size() const { return stored_.size(); }
    bool empty() const { return stored_.empty(); }
    Entry operator[](size_t index) const;
    // The entry listed under `path`, if any.
    std::optional<Entry> Find(std::string_view path) const;

    // Appends a regular file or folder described by `status`; its index.
    size_t Add(std::string_view path, std::string_view name, const struct stat& status);
    // Takes out an entry added earlier.
    void Remove(size_t index);
    // Says that entries were added out of byte order; Order puts them in it.
    void MarkUnordered() { ordered_ = false; }
    // Byte order again, with a path added twice kept once (the first).
    void Order();

    template <typename Visit> void ForEach(Visit&& visit) const {
        for (size_t index = 0; index < stored_.size(); ++index)
            visit((*this)[index]);
    }

private:
    struct Stored {
        size_t pathAt;
        uint32_t pathSize;
        uint32_t nameSize; // the name follows the path in the buffer
        bool isFile;
        uint64_t size;
        uint64_t lastModified;
    };
    std::string_view PathOf(const Stored& stored) const;

    std::string text_;
    std::vector<Stored> stored_;
    bool ordered_ = true;
};

// The text of a listing reply: the storage information, the status, the
// count and every entry's record, for sending in pieces.
PiecewiseText ListingReplyText(std::shared_ptr<const Listing> entries);

} // namespace tesra

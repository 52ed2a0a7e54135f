#include "link/RequestPermissions.h"

namespace tesra {

namespace {

// What a visitor may send. The owner may send everything.
enum class Visitors { All, Writable, None };

struct Permission {
    const char* requestType;
    Visitors visitors;
};

constexpr Permission kTable[] = {
    {"Heartbeat", Visitors::All},
    {"List", Visitors::All},
    {"Meta", Visitors::All},
    {"Hash", Visitors::All},
    {"StorageStatus", Visitors::All},
    {"Download", Visitors::All},
    {"CancelDownload", Visitors::All},
    {"Thumbnail", Visitors::All},
    {"ShareInfo", Visitors::All},
    {"CreateShare", Visitors::All},
    {"CreateFolder", Visitors::Writable},
    {"Remove", Visitors::Writable},
    {"Move", Visitors::Writable},
    {"Copy", Visitors::Writable},
    {"Upload", Visitors::Writable},
    {"CancelUpload", Visitors::Writable},
    {"RevokeShare", Visitors::Writable},
    // Parts are enciphered with the owner's key: a visitor cannot know it,
    // and a part of a known file would let one search for the owner's
    // password offline.
    {"StartDownload", Visitors::None},
    {"DownloadPart", Visitors::None},
    {"StartUpload", Visitors::None},
    {"UploadPart", Visitors::None},
    {"FinishUpload", Visitors::None},
    {"SignIn", Visitors::None},
    {"SignOut", Visitors::None},
    {"VisualOperation", Visitors::None},
};

const Permission* Find(const std::string& requestType) {
    for (const Permission& row : kTable) {
        if (requestType == row.requestType) return &row;
    }
    return nullptr;
}

constexpr Refusal kReadOnly{StatusCode::ReadOnly,
                            "Cannot modify read-only shared files or directories"};
constexpr Refusal kNotThroughAShare{StatusCode::Unsupported, "Not served through a share"};

} // namespace

bool IsLinkRequest(const std::string& requestType) {
    return requestType == "SignIn" || requestType == "SignOut" || requestType == "VisualOperation";
}

std::optional<Refusal> RefusalOf(const std::string& requestType, Sender sender) {
    if (sender == Sender::Owner) return std::nullopt;
    const Permission* row = Find(requestType);
    const Visitors visitors = row != nullptr ? row->visitors : Visitors::None;
    if (visitors == Visitors::None) return kNotThroughAShare;
    if (visitors == Visitors::Writable && sender == Sender::ReadOnlyShare) return kReadOnly;
    return std::nullopt;
}

} // namespace tesra

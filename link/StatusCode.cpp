/*
 * Turns status codes into their names through a table indexed by the code's number. Both overloads
 * end in the same lookup, which answers any number, even one that did not come from the
 * enumeration.
 */
#include "link/StatusCode.h"

#include <array>

namespace tesra {

namespace {

// The position in the table is the code: entry 10 is "HttpException", as in the enumeration. A new
// code therefore needs its name at the same place in both lists. The size comes from Last, 73 + 1
// = 74 entries; a name too many does not compile, but a missing one leaves a null pointer at the
// end and shifts the names after the gap.
constexpr std::array<const char*, static_cast<unsigned>(StatusCode::Last) + 1> kNames = {
    "OK",
    "OutOfSpace",
    "ConnectionFailure",
    "ObjectDoesNotExist",
    "NotADirectory",
    "NotAFile",
    "ObjectAlreadyExists",
    "InvalidJson",
    "DatabaseFailure",
    "HttpError",
    "HttpException",
    "TokenDoesNotExist",
    "FileSystemError",
    "StatusFieldDoesNotExist",
    "InvalidStatus",
    "PathsFieldDoesNotExist",
    "NoEffect",
    "UnknownFile",
    "InExclusionList",
    "InvalidFileSize",
    "DifferentFileSizes",
    "InvalidPath",
    "FailedToCreateDirectory",
    "FailedToEncrypt",
    "FailedToDecrypt",
    "EndOfFile",
    "FailedToOpenFileForRead",
    "FailedToOpenFileForWrite",
    "FileAlreadyOpenForRead",
    "FileAlreadyOpenForWrite",
    "FailedToWriteToFile",
    "FailedToReadFromFile",
    "FileNotOpenForRead",
    "FileNotOpenForWrite",
    "FailedToCloseFileForRead",
    "FailedToCloseFileForWrite",
    "FailedToSetLastChanged",
    "FailedToGetLastChanged",
    "FailedToRemove",
    "FailedToMoveFile",
    "FailedToRenameDirectory",
    "FailedToGetFileSize",
    "FailedToCopyFile",
    "DifferentObjectWithTheSameNameExists",
    "InvalidPictureSize",
    "FailedToGetSpaceInfo",
    "InvalidLocalHash",
    "InvalidRemoteHash",
    "NullConfig",
    "UnexpectedHash",
    "FailedToLaunchProcess",
    "UpdateIsNecessary",
    "UpdateInProgress",
    "ApplicationRestartNecessary",
    "RequestTypeNotProvided",
    "UnknownRequest",
    "EmptyJsonArray",
    "InvalidShareId",
    "EmptyCollection",
    "ShareIdNotFound",
    "FailedToSelectFromDB",
    "PathNotCanonical",
    "OutsideAllowedDirectory",
    "DestinationOutsideAllowedDirectory",
    "ReadOnly",
    "CannotRemoveRootDirectory",
    "OperationAlreadyInProgress",
    "DatabaseSessionNotConnected",
    "MissingRequestField",
    "TooManyRequests",
    "InvalidEncryptionKey",
    "Unsupported",
    "CannotAccessDirectory",
    "Last",
};

} // namespace

std::string StatusCodeName(unsigned code) {
    // 74 and above take the last entry; 73, the sentinel itself, finds the same "Last" by its
    // index.
    if (code >= kNames.size()) {
        return kNames.back();
    }
    return kNames[code];
}

std::string StatusCodeName(StatusCode code) { return StatusCodeName(static_cast<unsigned>(code)); }

} // namespace tesra

#pragma once

#include <string>

namespace tesra {

// Outcome of every operation that can fail. Replies and logs carry the
// name (StatusCodeName), never the number. The numbering is fixed: peers
// and stored records rely on it.
enum class StatusCode : unsigned {
    OK = 0,
    OutOfSpace,
    ConnectionFailure,
    ObjectDoesNotExist,
    NotADirectory,
    NotAFile,
    ObjectAlreadyExists,
    InvalidJson,
    DatabaseFailure,
    HttpError,
    HttpException, // 10
    TokenDoesNotExist,
    FileSystemError,
    StatusFieldDoesNotExist,
    InvalidStatus,
    PathsFieldDoesNotExist,
    NoEffect,
    UnknownFile,
    InExclusionList,
    InvalidFileSize,
    DifferentFileSizes, // 20
    InvalidPath,
    FailedToCreateDirectory,
    FailedToEncrypt,
    FailedToDecrypt,
    EndOfFile,
    FailedToOpenFileForRead,
    FailedToOpenFileForWrite,
    FileAlreadyOpenForRead,
    FileAlreadyOpenForWrite,
    FailedToWriteToFile, // 30
    FailedToReadFromFile,
    FileNotOpenForRead,
    FileNotOpenForWrite,
    FailedToCloseFileForRead,
    FailedToCloseFileForWrite,
    FailedToSetLastChanged,
    FailedToGetLastChanged,
    FailedToRemove,
    FailedToMoveFile,
    FailedToRenameDirectory, // 40
    FailedToGetFileSize,
    FailedToCopyFile,
    DifferentObjectWithTheSameNameExists,
    InvalidPictureSize,
    FailedToGetSpaceInfo,
    InvalidLocalHash,
    InvalidRemoteHash,
    NullConfig,
    UnexpectedHash,
    FailedToLaunchProcess, // 50
    UpdateIsNecessary,
    UpdateInProgress,
    ApplicationRestartNecessary,
    RequestTypeNotProvided,
    UnknownRequest,
    EmptyJsonArray,
    InvalidShareId,
    EmptyCollection,
    ShareIdNotFound,
    FailedToSelectFromDB, // 60
    PathNotCanonical,
    OutsideAllowedDirectory,
    DestinationOutsideAllowedDirectory,
    ReadOnly,
    CannotRemoveRootDirectory,
    OperationAlreadyInProgress,
    DatabaseSessionNotConnected,
    MissingRequestField,
    TooManyRequests,
    InvalidEncryptionKey, // 70
    Unsupported,
    CannotAccessDirectory,
    Last // sentinel, never an outcome
};

// The name of a code; "Last" for the sentinel and any number past it.
std::string StatusCodeName(StatusCode code);
std::string StatusCodeName(unsigned code);

} // namespace tesra

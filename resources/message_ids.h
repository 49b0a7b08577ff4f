// Identifiers of the catalogue entries this library reads: each is the byte offset of
// the entry in the catalogue's table, fixed for the layout stamp 316.
#pragma once

#include <array>
#include <cstdint>

namespace Brisko::Msg {

inline constexpr uint32_t kBrandWord = 72;
inline constexpr uint32_t kAccessDenied = 396;
inline constexpr uint32_t kAlreadyExists = 400;
inline constexpr uint32_t kBackupError = 408;
inline constexpr uint32_t kCanceled = 420;
inline constexpr uint32_t kFileCorrupted = 432;
inline constexpr uint32_t kCreateFileError = 436;
inline constexpr uint32_t kDiskFull = 448;
inline constexpr uint32_t kEndOfFile = 464;
inline constexpr uint32_t kHardLinksNotSupported = 480;
inline constexpr uint32_t kLockFailed = 496;
inline constexpr uint32_t kFileNotFound = 512;
inline constexpr uint32_t kDriveNotReady = 520;
inline constexpr uint32_t kOpenFileError = 528;
inline constexpr uint32_t kNotEnoughMemory = 532;
inline constexpr uint32_t kReadOnly = 540;
inline constexpr uint32_t kReadError = 544;
inline constexpr uint32_t kDeleteError = 548;
inline constexpr uint32_t kRenameError = 552;
inline constexpr uint32_t kRecoverError = 556;
inline constexpr uint32_t kSecurityOpenForWrite = 560;
inline constexpr uint32_t kSeekError = 564;
inline constexpr uint32_t kSymLinksNotSupported = 568;
inline constexpr uint32_t kNotSupported = 580;
inline constexpr uint32_t kWriteError = 600;
inline constexpr uint32_t kKnowledgeBaseLink = 624;
inline constexpr uint32_t kRegDeletedItem = 816;
inline constexpr uint32_t kRegInvalidType = 824;
inline constexpr uint32_t kRegDeletedIterator = 828;
inline constexpr uint32_t kRegCreateDirFailed = 832;
inline constexpr uint32_t kRegReadValueFailed = 840;
inline constexpr uint32_t kRegRemoveTagFailed = 844;
inline constexpr uint32_t kRegNotSupported = 848;
inline constexpr uint32_t kRegSubkeyNotFound = 852;
inline constexpr uint32_t kRegValueNotFound = 856;
inline constexpr uint32_t kRegBadDirInitializer = 860;
inline constexpr uint32_t kRegValueTypeMismatch = 996;

// Every entry above: a language catalogue must hold a string for each of them.
inline constexpr std::array kReadEntries{
    kBrandWord,          kAccessDenied,         kAlreadyExists,      kBackupError,
    kCanceled,           kFileCorrupted,        kCreateFileError,    kDiskFull,
    kEndOfFile,          kHardLinksNotSupported, kLockFailed,        kFileNotFound,
    kDriveNotReady,      kOpenFileError,        kNotEnoughMemory,    kReadOnly,
    kReadError,          kDeleteError,          kRenameError,        kRecoverError,
    kSecurityOpenForWrite, kSeekError,          kSymLinksNotSupported, kNotSupported,
    kWriteError,         kKnowledgeBaseLink,    kRegDeletedItem,     kRegInvalidType,
    kRegDeletedIterator, kRegCreateDirFailed,   kRegReadValueFailed, kRegRemoveTagFailed,
    kRegNotSupported,    kRegSubkeyNotFound,    kRegValueNotFound,   kRegBadDirInitializer,
    kRegValueTypeMismatch};

// The language's display name. The library never reads it, so it plays no part in
// accepting a catalogue; our own tables carry it for the product's other components.
inline constexpr uint32_t kLanguageName = 636;

// Layout of a catalogue block.
inline constexpr uint32_t kCatalogueStamp = 316;
inline constexpr uint32_t kCatalogueEntries = 312;
inline constexpr uint32_t kCatalogueTableEnd = 8 + 4 * kCatalogueEntries;  // 1256

}  // namespace Brisko::Msg

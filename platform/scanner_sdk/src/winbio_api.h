// The part of the Windows Biometric Framework's client interface that the
// reader uses, declared here with the layout and values of Microsoft's API
// documentation (the records are plain C structures with natural alignment;
// LARGE_INTEGER and ULONG64 members are 8-byte aligned on both targets).
// The functions are looked up in winbio.dll at run time, so that nothing
// links against it. Compiles on every platform: the sample reader and its
// tests use the record layouts on Linux too.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define FCC_WINBIO_CALL __stdcall
#else
#define FCC_WINBIO_CALL
#endif

namespace scanner_sdk::winbio {

using HResult = int32_t;
using UnitId = uint32_t;
using SessionHandle = uint32_t;
using RejectDetail = uint32_t;

// Biometric factor, pool, session and data flags, purposes.
inline constexpr uint32_t kTypeFingerprint = 0x00000008;
inline constexpr uint32_t kPoolSystem = 1;
inline constexpr uint32_t kFlagRaw = 0x00000001;
inline constexpr uint8_t kDataFlagRaw = 0x20;
inline constexpr uint8_t kPurposeIdentify = 0x02;
// WINBIO_DB_DEFAULT: the pool's default database, passed as a pointer value.
inline void *const kDatabaseDefault = reinterpret_cast<void *>(std::uintptr_t{1});

// The registered format of an ANSI INCITS 381 finger image.
inline constexpr uint16_t kAnsi381FormatOwner = 0x001B;
inline constexpr uint16_t kAnsi381FormatType = 0x0401;
inline constexpr uint8_t kAnsi381ScaleUnitsPerInch = 1;
inline constexpr uint8_t kAnsi381ScaleUnitsPerCm = 2;
inline constexpr uint8_t kAnsi381Uncompressed = 0;

// Why a capture was rejected (fingerprints).
inline constexpr RejectDetail kFpTooHigh = 1;
inline constexpr RejectDetail kFpTooLow = 2;
inline constexpr RejectDetail kFpTooLeft = 3;
inline constexpr RejectDetail kFpTooRight = 4;
inline constexpr RejectDetail kFpTooFast = 5;
inline constexpr RejectDetail kFpTooSlow = 6;
inline constexpr RejectDetail kFpPoorQuality = 7;
inline constexpr RejectDetail kFpTooSkewed = 8;
inline constexpr RejectDetail kFpTooShort = 9;
inline constexpr RejectDetail kFpMergeFailure = 10;

// Results.
inline constexpr HResult kOk = 0;
inline constexpr HResult kAccessDenied = static_cast<HResult>(0x80070005u);        // E_ACCESSDENIED
inline constexpr HResult kServiceDisabled = static_cast<HResult>(0x80070422u);     // ERROR_SERVICE_DISABLED
inline constexpr HResult kServiceNotActive = static_cast<HResult>(0x80070426u);    // ERROR_SERVICE_NOT_ACTIVE
inline constexpr HResult kRpcServerUnavailable = static_cast<HResult>(0x800706BAu); // RPC_S_SERVER_UNAVAILABLE
inline constexpr HResult kUnsupportedFactor = static_cast<HResult>(0x80098001u);
inline constexpr HResult kInvalidUnit = static_cast<HResult>(0x80098002u);
inline constexpr HResult kCanceled = static_cast<HResult>(0x80098004u);
inline constexpr HResult kCaptureAborted = static_cast<HResult>(0x80098006u);
inline constexpr HResult kBadCapture = static_cast<HResult>(0x80098008u);
inline constexpr HResult kUnsupportedDataFormat = static_cast<HResult>(0x8009800Cu);
inline constexpr HResult kUnsupportedDataType = static_cast<HResult>(0x8009800Du);

struct Version { // WINBIO_VERSION
    uint32_t major;
    uint32_t minor;
};

struct UnitSchema { // WINBIO_UNIT_SCHEMA
    UnitId unitId;
    uint32_t poolType;
    uint32_t biometricFactor;
    uint32_t sensorSubType;
    uint32_t capabilities;
    char16_t deviceInstanceId[256]; // WINBIO_STRING: 256 UTF-16 units
    char16_t description[256];
    char16_t manufacturer[256];
    char16_t model[256];
    char16_t serialNumber[256];
    Version firmwareVersion;
};

struct BirData { // WINBIO_BIR_DATA: a block of a record, from its start
    uint32_t size;
    uint32_t offset;
};

struct Bir { // WINBIO_BIR
    BirData headerBlock;
    BirData standardDataBlock;
    BirData vendorDataBlock;
    BirData signatureBlock;
};

struct RegisteredFormat { // WINBIO_REGISTERED_FORMAT
    uint16_t owner;
    uint16_t type;
};

struct BirHeader { // WINBIO_BIR_HEADER
    uint16_t validFields;
    uint8_t headerVersion;
    uint8_t patronHeaderVersion;
    uint8_t dataFlags;
    uint32_t type;
    uint8_t subtype;
    uint8_t purpose;
    int8_t dataQuality;
    alignas(8) int64_t creationDate;
    alignas(8) int64_t validityBegin;
    alignas(8) int64_t validityEnd;
    RegisteredFormat biometricDataFormat;
    RegisteredFormat productId;
};

struct Ansi381Header { // WINBIO_BDB_ANSI_381_HEADER
    alignas(8) uint64_t recordLength;
    uint32_t formatIdentifier;
    uint32_t versionNumber;
    RegisteredFormat productId;
    uint16_t captureDeviceId;
    uint16_t imageAcquisitionLevel;
    uint16_t horizontalScanResolution;
    uint16_t verticalScanResolution;
    uint16_t horizontalImageResolution;
    uint16_t verticalImageResolution;
    uint8_t elementCount;
    uint8_t scaleUnits;
    uint8_t pixelDepth;
    uint8_t imageCompressionAlg;
    uint16_t reserved;
};

struct Ansi381Record { // WINBIO_BDB_ANSI_381_RECORD, followed by the pixels
    uint32_t blockLength; // this record and its pixels
    uint16_t horizontalLineLength;
    uint16_t verticalLineLength;
    uint8_t position;
    uint8_t countOfViews;
    uint8_t viewNumber;
    uint8_t imageQuality;
    uint8_t impressionType;
    uint8_t reserved;
};

// The layouts the documentation gives, on every target.
static_assert(sizeof(Version) == 8);
static_assert(sizeof(UnitSchema) == 2588 && offsetof(UnitSchema, deviceInstanceId) == 20 &&
              offsetof(UnitSchema, description) == 532 && offsetof(UnitSchema, firmwareVersion) == 2580);
static_assert(sizeof(BirData) == 8 && sizeof(Bir) == 32 && offsetof(Bir, standardDataBlock) == 8);
static_assert(sizeof(RegisteredFormat) == 4);
static_assert(sizeof(BirHeader) == 48 && offsetof(BirHeader, type) == 8 && offsetof(BirHeader, subtype) == 12 &&
              offsetof(BirHeader, creationDate) == 16 && offsetof(BirHeader, biometricDataFormat) == 40 &&
              offsetof(BirHeader, productId) == 44);
static_assert(sizeof(Ansi381Header) == 40 && offsetof(Ansi381Header, formatIdentifier) == 8 &&
              offsetof(Ansi381Header, productId) == 16 && offsetof(Ansi381Header, horizontalImageResolution) == 28 &&
              offsetof(Ansi381Header, elementCount) == 32 && offsetof(Ansi381Header, pixelDepth) == 34 &&
              offsetof(Ansi381Header, reserved) == 36);
static_assert(sizeof(Ansi381Record) == 16 && offsetof(Ansi381Record, horizontalLineLength) == 4 &&
              offsetof(Ansi381Record, position) == 8 && offsetof(Ansi381Record, reserved) == 13);

// The functions of winbio.dll that the reader calls.
using EnumBiometricUnitsFn = HResult(FCC_WINBIO_CALL *)(uint32_t factor, UnitSchema **units, size_t *count);
using OpenSessionFn = HResult(FCC_WINBIO_CALL *)(uint32_t factor, uint32_t poolType, uint32_t flags, UnitId *units,
                                                  size_t unitCount, void *databaseId, SessionHandle *session);
using CaptureSampleFn = HResult(FCC_WINBIO_CALL *)(SessionHandle session, uint8_t purpose, uint8_t flags,
                                                    UnitId *unit, Bir **sample, size_t *sampleSize,
                                                    RejectDetail *rejectDetail);
using FreeFn = HResult(FCC_WINBIO_CALL *)(void *address);
using CancelFn = HResult(FCC_WINBIO_CALL *)(SessionHandle session);
using CloseSessionFn = HResult(FCC_WINBIO_CALL *)(SessionHandle session);

} // namespace scanner_sdk::winbio

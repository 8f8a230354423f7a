// The simulated vendor's J2534 interface: the native structures of API 04.04 and 05.00 as this
// library lays them out, the numbers it speaks, and the types of its exported entry points.
// Both builds (04.04 and 05.00) come from one source; the entry points of each are defined in
// Exports.cpp. Every field is 32 bits wide and every address is a 32-bit pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#define SIM_J2534_CALL __stdcall
#else
#define SIM_J2534_CALL
#endif

static_assert(sizeof(void*) == 4, "the J2534 structures are laid out for 32-bit programs");

namespace SimJ2534 {

// PASSTHRU_MSG of API 04.04: the data lies inside the structure.
constexpr uint32_t kMaxDataSizeV0404 = 4128;
struct PassThruMsgV0404 {
  uint32_t ProtocolID;
  uint32_t RxStatus;
  uint32_t TxFlags;
  uint32_t Timestamp;
  uint32_t DataSize;
  uint32_t ExtraDataIndex;
  uint8_t Data[kMaxDataSizeV0404];
};
static_assert(sizeof(PassThruMsgV0404) == 4152);
static_assert(offsetof(PassThruMsgV0404, Data) == 24);

// PASSTHRU_MSG of API 05.00: the data lies in a buffer of the caller's.
struct PassThruMsgV0500 {
  uint32_t ProtocolID;
  uint32_t MsgHandle;
  uint32_t RxStatus;
  uint32_t TxFlags;
  uint32_t Timestamp;
  uint32_t DataLength;
  uint32_t ExtraDataIndex;
  uint8_t* DataBuffer;
  uint32_t DataBufferSize;
};
static_assert(sizeof(PassThruMsgV0500) == 36);
static_assert(offsetof(PassThruMsgV0500, DataBuffer) == 28);

struct SConfig {
  uint32_t Parameter;
  uint32_t Value;
};

struct SConfigList {
  uint32_t NumOfParams;
  SConfig* ConfigPtr;
};

struct SByteArray {
  uint32_t NumOfBytes;
  uint8_t* BytePtr;
};

// SDEVICE (05.00), filled by PassThruGetNextDevice.
constexpr size_t kDeviceNameSize = 80;
struct SDevice {
  char DeviceName[kDeviceNameSize];
  uint32_t DeviceAvailable;
  uint32_t DeviceDLLFWStatus;
  uint32_t DeviceConnectMedia;
  uint32_t DeviceConnectSpeed;
  uint32_t DeviceSignalQuality;
  uint32_t DeviceSignalStrength;
};
static_assert(sizeof(SDevice) == 104);

// RESOURCE_STRUCT (05.00): PassThruConnect takes it by value, as three 32-bit words.
struct ResourceStruct {
  uint32_t Connector;
  uint32_t NumOfResources;
  uint32_t* ResourceListPtr;
};
static_assert(sizeof(ResourceStruct) == 12);

// SCHANNELSET (05.00), rewritten by PassThruSelect with the ready channels first.
struct SChannelSet {
  uint32_t ChannelCount;
  uint32_t ChannelThreshold;
  uint32_t* ChannelList;
};

// ISO15765_CHANNEL_DESCRIPTOR (05.00): 18 bytes, no padding; callers may hand over exactly 18.
#pragma pack(push, 1)
struct Iso15765ChannelDescriptor {
  uint32_t LocalTxFlags;
  uint32_t RemoteTxFlags;
  uint8_t LocalAddress[5];
  uint8_t RemoteAddress[5];
};
#pragma pack(pop)
static_assert(sizeof(Iso15765ChannelDescriptor) == 18);

// Protocol numbers. 04.04 connects 1 to 10 and the pin-switched 0x8004/0x8005; 05.00 connects
// 1 to 5 and 7 (SCI, told apart by pins) and opens ISO 15765 as logical channels (0x200).
namespace Protocol {
constexpr uint32_t J1850VPW = 1;
constexpr uint32_t J1850PWM = 2;
constexpr uint32_t ISO9141 = 3;
constexpr uint32_t ISO14230 = 4;
constexpr uint32_t CAN = 5;
constexpr uint32_t ISO15765 = 6;
constexpr uint32_t SCI_A_ENGINE = 7;
constexpr uint32_t SCI_A_TRANS = 8;
constexpr uint32_t SCI_B_ENGINE = 9;
constexpr uint32_t SCI_B_TRANS = 10;
constexpr uint32_t ISO15765_LOGICAL = 0x200;
constexpr uint32_t CAN_PS = 0x8004;
constexpr uint32_t ISO15765_PS = 0x8005;
}  // namespace Protocol

namespace ConnectFlag {
constexpr uint32_t CAN_29BIT_ID = 0x100;
constexpr uint32_t CHECKSUM_DISABLED = 0x200;
constexpr uint32_t CAN_ID_BOTH = 0x800;
constexpr uint32_t K_LINE_ONLY = 0x1000;
}  // namespace ConnectFlag

namespace TxFlag {
constexpr uint32_t ISO15765_FRAME_PAD = 0x40;
constexpr uint32_t ISO15765_ADDR_TYPE = 0x80;
constexpr uint32_t CAN_29BIT_ID = 0x100;
constexpr uint32_t WAIT_P3_MIN_ONLY = 0x200;
constexpr uint32_t SCI_MODE = 0x400000;
constexpr uint32_t SCI_TX_VOLTAGE = 0x800000;
}  // namespace TxFlag

namespace RxFlag {
constexpr uint32_t TX_MSG_TYPE = 0x1;
constexpr uint32_t START_OF_MESSAGE = 0x2;
constexpr uint32_t RX_BREAK = 0x4;
constexpr uint32_t TX_INDICATION_SUCCESS = 0x8;
constexpr uint32_t ISO15765_ADDR_TYPE = 0x80;
constexpr uint32_t CAN_29BIT_ID = 0x100;
}  // namespace RxFlag

namespace FilterType {
constexpr uint32_t PASS = 1;
constexpr uint32_t BLOCK = 2;
constexpr uint32_t FLOW_CONTROL = 3;
}  // namespace FilterType

namespace Ioctl {
constexpr uint32_t GET_CONFIG = 0x01;
constexpr uint32_t SET_CONFIG = 0x02;
constexpr uint32_t READ_VBATT = 0x03;        // 04.04; 05.00 calls it READ_PIN_VOLTAGE
constexpr uint32_t FIVE_BAUD_INIT = 0x04;
constexpr uint32_t FAST_INIT = 0x05;
constexpr uint32_t CLEAR_TX_BUFFER = 0x07;
constexpr uint32_t CLEAR_RX_BUFFER = 0x08;
constexpr uint32_t CLEAR_PERIODIC_MSGS = 0x09;
constexpr uint32_t CLEAR_MSG_FILTERS = 0x0A;
constexpr uint32_t CLEAR_FUNCT_MSG_LOOKUP_TABLE = 0x0B;
constexpr uint32_t ADD_TO_FUNCT_MSG_LOOKUP_TABLE = 0x0C;
constexpr uint32_t DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE = 0x0D;
constexpr uint32_t READ_PROG_VOLTAGE = 0x0E;
}  // namespace Ioctl

constexpr uint32_t kJ1962Connector = 1;
constexpr uint32_t kSelectReadable = 1;

// Entry points common to both builds.
using PassThruOpenFn = int32_t(SIM_J2534_CALL*)(const void* pName, uint32_t* pDeviceID);
using PassThruCloseFn = int32_t(SIM_J2534_CALL*)(uint32_t DeviceID);
using PassThruDisconnectFn = int32_t(SIM_J2534_CALL*)(uint32_t ChannelID);
using PassThruReadMsgsFn = int32_t(SIM_J2534_CALL*)(uint32_t ChannelID, void* pMsg, uint32_t* pNumMsgs,
                                                    uint32_t Timeout);
using PassThruStartPeriodicMsgFn = int32_t(SIM_J2534_CALL*)(uint32_t ChannelID, const void* pMsg,
                                                            uint32_t* pMsgID, uint32_t TimeInterval);
using PassThruStopPeriodicMsgFn = int32_t(SIM_J2534_CALL*)(uint32_t ChannelID, uint32_t MsgID);
using PassThruStopMsgFilterFn = int32_t(SIM_J2534_CALL*)(uint32_t ChannelID, uint32_t FilterID);
using PassThruReadVersionFn = int32_t(SIM_J2534_CALL*)(uint32_t DeviceID, char* pFirmwareVersion,
                                                       char* pDllVersion, char* pApiVersion);
using PassThruGetLastErrorFn = int32_t(SIM_J2534_CALL*)(char* pErrorDescription);
using PassThruIoctlFn = int32_t(SIM_J2534_CALL*)(uint32_t ControlTarget, uint32_t IoctlID, void* pInput,
                                                 void* pOutput);

// API 04.04 only.
using PassThruConnectV0404Fn = int32_t(SIM_J2534_CALL*)(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags,
                                                        uint32_t BaudRate, uint32_t* pChannelID);
using PassThruWriteMsgsFn = int32_t(SIM_J2534_CALL*)(uint32_t ChannelID, const void* pMsg, uint32_t* pNumMsgs,
                                                     uint32_t Timeout);
using PassThruStartMsgFilterV0404Fn = int32_t(SIM_J2534_CALL*)(uint32_t ChannelID, uint32_t FilterType,
                                                               const void* pMaskMsg, const void* pPatternMsg,
                                                               const void* pFlowControlMsg, uint32_t* pFilterID);

// API 05.00 only.
using PassThruScanForDevicesFn = int32_t(SIM_J2534_CALL*)(uint32_t* pDeviceCount);
using PassThruGetNextDeviceFn = int32_t(SIM_J2534_CALL*)(SDevice* psDevice);
using PassThruConnectV0500Fn = int32_t(SIM_J2534_CALL*)(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags,
                                                        uint32_t BaudRate, ResourceStruct ResourceStruct,
                                                        uint32_t* pChannelID);
using PassThruQueueMsgsFn = int32_t(SIM_J2534_CALL*)(uint32_t ChannelID, const void* pMsg, uint32_t* pNumMsgs);
using PassThruStartMsgFilterV0500Fn = int32_t(SIM_J2534_CALL*)(uint32_t ChannelID, uint32_t FilterType,
                                                               const void* pMaskMsg, const void* pPatternMsg,
                                                               uint32_t* pFilterID);
using PassThruLogicalConnectFn = int32_t(SIM_J2534_CALL*)(uint32_t PhysicalChannelID, uint32_t ProtocolID,
                                                          uint32_t Flags, const void* pChannelDescriptor,
                                                          uint32_t* pChannelID);
using PassThruLogicalDisconnectFn = int32_t(SIM_J2534_CALL*)(uint32_t ChannelID);
using PassThruSelectFn = int32_t(SIM_J2534_CALL*)(SChannelSet* ChannelSet, uint32_t SelectType,
                                                  uint32_t Timeout);

}  // namespace SimJ2534

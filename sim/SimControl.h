/* The test control interface of the simulated J2534 library: a few exports outside the J2534
 * names through which a test resets the simulated device, forces the outcome of coming calls,
 * queues received messages, sets the device list, the last-error text and the battery
 * voltage, and reads back the log of calls. Both builds (04.04 and 05.00) export the same set.
 *
 * The exports use the platform's default C calling convention and undecorated names; a test
 * resolves them by name from the same loaded library the code under test uses (loading a
 * library twice by the same path yields the same instance, so both see one simulation).
 * The richer controls are statements of the scenario language (SimApply), documented in
 * sim/README.md; a scenario can also come from the environment variable SIM_J2534_SCENARIO or
 * from the device name given to PassThruOpen ("device|statements"). */
#ifndef SIM_CONTROL_H
#define SIM_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Timestamp of a queued message: the microsecond time at which it reaches the receive queue. */
#define SIM_TIMESTAMP_AT_DELIVERY 0xFFFFFFFFu
/* Extra-data index of a queued message: the data size (no extra data). */
#define SIM_EXTRA_DATA_NONE 0xFFFFFFFFu

/* One received message as a test queues it. Protocol numbers are the native ones of the
 * library's API version (for 05.00 ISO 15765: 0x200). */
typedef struct SimMessage {
  uint32_t ProtocolID;
  uint32_t RxStatus;
  uint32_t TxFlags;
  uint32_t Timestamp;      /* or SIM_TIMESTAMP_AT_DELIVERY */
  uint32_t ExtraDataIndex; /* or SIM_EXTRA_DATA_NONE */
  uint32_t DataSize;
  const uint8_t* Data;
} SimMessage;

/* One virtual device of the 05.00 scan (and of the names PassThruOpen accepts); the numbers are
 * the SDEVICE fields. A device whose DeviceAvailable is not 1 refuses PassThruOpen. */
typedef struct SimDevice {
  const char* Name;
  uint32_t DeviceAvailable;
  uint32_t DeviceDLLFWStatus;
  uint32_t DeviceConnectMedia;
  uint32_t DeviceConnectSpeed;
  uint32_t DeviceSignalQuality;
  uint32_t DeviceSignalStrength;
} SimDevice;

/* Back to the state of a freshly loaded library: devices closed, channels gone, nothing forced,
 * log empty, default device list, voltage, texts and ECU; then SIM_J2534_SCENARIO is applied. */
typedef void (*SimResetFn)(void);

/* Applies scenario statements (separated by new lines or ';'). Returns 0, or the 1-based number
 * of the first statement that failed (the statements before it have been applied). */
typedef int32_t (*SimApplyFn)(const char* script);

/* Copies the message of the last failed SimApply (NUL-terminated, cut to size); returns the
 * size the whole text needs, NUL included. */
typedef uint32_t (*SimGetApplyErrorFn)(char* buffer, uint32_t size);

/* The next `times` calls of the entry point (its J2534 name) do nothing and return `status`;
 * their out-values are left as they are. Returns 0, or -1 for an unknown entry point name. */
typedef int32_t (*SimForceStatusFn)(const char* entryPoint, int32_t status, uint32_t times);

/* Puts a message into the receive queue of a channel, at once or after delayMs, past the
 * channel's filters. Returns 0, or -1 when no such channel is connected. */
typedef int32_t (*SimQueueRxFn)(uint32_t channelId, const SimMessage* message, uint32_t delayMs);

/* Replaces the device list (count 0 empties it). Returns 0, or -1 for a null list or name. */
typedef int32_t (*SimSetDevicesFn)(const SimDevice* devices, uint32_t count);

/* Sets the text PassThruGetLastError reports (a null pointer gives the empty text). */
typedef void (*SimSetLastErrorFn)(const char* text);

/* Sets the battery voltage (J1962 pin 16) in millivolts. */
typedef void (*SimSetBatteryVoltageFn)(uint32_t millivolts);

/* Sets the delay between the ECU's response-pending reply and its final answer. */
typedef void (*SimSetResponsePendingDelayFn)(uint32_t milliseconds);

/* Copies the call log: one line per J2534 call, each ended by '\n', NUL-terminated and cut to
 * size; returns the size the whole log needs, NUL included. */
typedef uint32_t (*SimGetLogFn)(char* buffer, uint32_t size);

/* Empties the call log. */
typedef void (*SimClearLogFn)(void);

/* The number of J2534 calls in progress right now: 1 while an entry point runs (a forced delay
 * included), 0 between calls; a call refused for overlapping another counts while it is
 * refused. Lets a test wait until a slow call of another thread is inside the library. */
typedef uint32_t (*SimCallsInProgressFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* SIM_CONTROL_H */

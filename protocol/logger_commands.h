// The data-logger commands on the comm object: identification, one operation
// per setting, the radio module, the engine that runs a set of them, the
// clock and the data erase. Mode 0 reads a value from the logger, mode 1
// writes it.
#pragma once

#include <cstdint>

#include "comm_session.h"

inline constexpr int kModeRead = 0;
inline constexpr int kModeWrite = 1;

// The order settings are read in. A reading one answer late gives every
// setting its neighbour's value, the same each time; read the other way round
// it gives the other neighbour's, so readings in both orders agree only when
// every answer was its command's own.
enum class ReadOrder { kForward, kReverse };

inline constexpr int kAdc30 = 1;
inline constexpr int kAdc15 = 2;

// Identifies the firmware with "get -ver"; -80/-81 when the loader answers.
int32_t VerCommand(MorvComm* comm, bool skipShow);
// Identification of old firmware through "show". With a name buffer (9 bytes)
// only the name is read and returned.
int32_t ParseShowCommand(MorvComm* comm, char* name);

int32_t NameCommand(MorvComm* comm, char* name, int mode);            // 9 bytes
int32_t SNCommand(MorvComm* comm, char* serialNumber, int mode);      // 16 bytes
int32_t WakeCommand(MorvComm* comm, uint32_t* interval, int mode);
int32_t PADCCommand(MorvComm* comm, int32_t* hertz, int mode);
int32_t PortsCommand(MorvComm* comm, uint8_t* ports, int mode);       // kPortCount values
int32_t ADCcalCommand(MorvComm* comm, int which, uint8_t* slopes, uint8_t* offsets, int mode);
int32_t DataParameterCommand(MorvComm* comm, int32_t* value, int mode);
int32_t MorvBuildCommand(MorvComm* comm, char* build, int mode);      // 17 bytes
int32_t TraitCommand(MorvComm* comm, int32_t* trait, int mode);
int32_t RmodeCommand(MorvComm* comm, uint32_t* rmode, int mode);
// flags in: the radio items asked for (kItemRadio...); out: the items done.
int32_t MSRadioCommand(MorvComm* comm, int32_t* rch, int32_t* rsch, char* rver, int mode,
                       uint32_t* flags);
int32_t Rx9Config(MorvComm* comm, int32_t* rch, int32_t* rsch, char* rver, int mode,
                  uint32_t* flags);

// Runs the items of flags (in: requested; out: collected) against record;
// a reading takes them in order (writes always go forward).
int32_t DeviceSettings(MorvComm* comm, LoggerSettings* record, uint32_t* flags, int mode,
                       ReadOrder order = ReadOrder::kForward);

// The logger clock, in seconds of local wall-clock time since 2000-01-01. A
// write of 0 sets the current time and stores it back.
int32_t DeviceTime(MorvComm* comm, int64_t* seconds, int mode);

// Erases the logger's stored data after checking that it is the same logger.
int32_t EraseData(MorvComm* comm);

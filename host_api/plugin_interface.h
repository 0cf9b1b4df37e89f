// The host's plug-in interface classes, version 3. The host calls through the
// vtables slot by slot, so each class declares exactly one virtual function per
// operation, in interface order, and no C++ virtual destructor (which would
// take two slots under GCC): slot 0 is the host's deleting destructor.
#pragma once

#include "host_api/host_records.h"

class PluginObjectInfo;

class PluginObject {
 public:
  virtual void* destroyInstance(unsigned flags) = 0;           // 0
  virtual void destroy() = 0;                                  // 1
  virtual PluginObjectInfo* getInfo() = 0;                     // 2
  virtual int unusedCount() = 0;                               // 3
  virtual void* unusedLookup(void* argument) = 0;              // 4
  virtual void* unusedLookupByIndex(void* argument) = 0;       // 5

 protected:
  ~PluginObject() = default;
};

class InternalsPlugin : public PluginObject {
 public:
  virtual void startup() = 0;                                  // 6
  virtual void shutdown() = 0;                                 // 7
  virtual void enterRealtime() = 0;                            // 8
  virtual void exitRealtime() = 0;                             // 9
  virtual bool wantsTelemetryUpdates() = 0;                    // 10
  virtual void updateTelemetryOld(void* argument) = 0;         // 11
  virtual bool wantsGraphicsUpdates() = 0;                     // 12
  virtual void updateGraphicsOld(void* argument) = 0;          // 13

 protected:
  ~InternalsPlugin() = default;
};

class InternalsPluginV2 : public InternalsPlugin {
 public:
  virtual bool hasHardwareInputs() = 0;                        // 14
  virtual void updateHardware(float frameSeconds) = 0;         // 15
  virtual void enableHardware() = 0;                           // 16
  virtual void disableHardware() = 0;                          // 17
  virtual bool checkHardwareControl(const char* controlName, float* value) = 0;  // 18
  virtual bool unusedForceQuery(void* argument) = 0;           // 19
  virtual bool wantsScoringUpdates() = 0;                      // 20
  virtual void updateScoringOld(void* argument) = 0;           // 21

 protected:
  ~InternalsPluginV2() = default;
};

class InternalsPluginV3 : public InternalsPluginV2 {
 public:
  virtual void startSession() = 0;                             // 22
  virtual void endSession() = 0;                               // 23
  virtual void updateTelemetry(const HostTelemetry* telemetry) = 0;  // 24
  virtual void updateGraphics(void* argument) = 0;             // 25
  virtual void updateScoring(const HostScoring* scoring) = 0;  // 26
  virtual bool unusedRequest(void* argument) = 0;              // 27

 protected:
  ~InternalsPluginV3() = default;
};

class PluginObjectInfo {
 public:
  virtual void* destroyInstance(unsigned flags) = 0;  // 0
  virtual const char* getName() = 0;                  // 1
  virtual const char* getFullName() = 0;              // 2
  virtual const char* getDescription() = 0;           // 3
  virtual unsigned getType() = 0;                     // 4
  virtual const char* getSubType() = 0;               // 5
  virtual unsigned getVersion() = 0;                  // 6
  virtual PluginObject* create() = 0;                 // 7

 protected:
  ~PluginObjectInfo() = default;
};

constexpr int kPluginObjectSlots = 28;
constexpr int kPluginInfoSlots = 8;

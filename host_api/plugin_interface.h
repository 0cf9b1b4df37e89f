// The host's plug-in interface classes, version 3. The host calls through the
// vtables slot by slot, so each class declares exactly one virtual function per
// operation, in interface order, and no C++ virtual destructor (which would
// take two slots under GCC): slot 0 is the host's deleting destructor.
#pragma once

#include "host_api/host_records.h"

// Declared ahead because getInfo returns a pointer to it, while the class itself is defined after
// the plug-in classes.
class PluginObjectInfo;

// Root of a single inheritance chain. Each derived class appends its new virtual functions after
// the inherited ones, so the number beside a function holds only while nothing above it is added,
// removed or reordered.
class PluginObject {
 public:
  virtual void* destroyInstance(unsigned flags) = 0;           // 0
  virtual void destroy() = 0;                                  // 1
  virtual PluginObjectInfo* getInfo() = 0;                     // 2
  virtual int unusedCount() = 0;                               // 3
  virtual void* unusedLookup(void* argument) = 0;              // 4
  virtual void* unusedLookupByIndex(void* argument) = 0;       // 5

 protected:
  // Protected and not virtual: it takes no slot, and code outside the hierarchy cannot delete an
  // object through this type. Destruction from outside goes through the virtual functions in slots
  // 0 and 1.
  ~PluginObject() = default;
};

// Continues at slot 6, after the six slots of PluginObject. An override in a derived class reuses
// the inherited slot and adds none.
class InternalsPlugin : public PluginObject {
 public:
  virtual void startup() = 0;                                  // 6
  virtual void shutdown() = 0;                                 // 7
  virtual void enterRealtime() = 0;                            // 8
  virtual void exitRealtime() = 0;                             // 9
  virtual bool wantsTelemetryUpdates() = 0;                    // 10
  // This slot stays although InternalsPluginV3 declares updateTelemetry at slot 24: removing it
  // would move wantsGraphicsUpdates from 12 to 11 and shift the slots after it too. The distinct
  // name also keeps both functions visible, since a same-named function in a derived class would
  // hide this one.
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
  // Two results come back from one call: the bool, and a float the callee can write through the
  // pointer.
  virtual bool checkHardwareControl(const char* controlName, float* value) = 0;  // 18
  virtual bool unusedForceQuery(void* argument) = 0;           // 19
  virtual bool wantsScoringUpdates() = 0;                      // 20
  virtual void updateScoringOld(void* argument) = 0;           // 21

 protected:
  ~InternalsPluginV2() = default;
};

// Completes the object's table with slots 22 to 27. The telemetry and scoring updates take typed
// pointers to const records here, where the older pair at 11 and 21 takes an untyped one, so an
// implementation cannot write to the records without a cast.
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

// A separate hierarchy with a table of its own that starts again at slot 0. It is the factory
// side: create hands out a PluginObject, and that object's getInfo leads back to a
// PluginObjectInfo.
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

// The slot numbers of the two vtables above, for a host (or a stand-in of
// one) that calls the objects through their vtables.
namespace object_slot {
// Written by hand from the declaration order of the four plug-in classes, not computed from them.
// A change to that order has to be made here as well, or a call by number reaches a different
// function.
constexpr int kDestroyInstance = 0;
constexpr int kDestroy = 1;
constexpr int kGetInfo = 2;
constexpr int kUnusedCount = 3;
constexpr int kUnusedLookup = 4;
constexpr int kUnusedLookupByIndex = 5;
constexpr int kStartup = 6;
constexpr int kShutdown = 7;
constexpr int kEnterRealtime = 8;
constexpr int kExitRealtime = 9;
constexpr int kWantsTelemetryUpdates = 10;
constexpr int kUpdateTelemetryOld = 11;
constexpr int kWantsGraphicsUpdates = 12;
constexpr int kUpdateGraphicsOld = 13;
constexpr int kHasHardwareInputs = 14;
constexpr int kUpdateHardware = 15;
constexpr int kEnableHardware = 16;
constexpr int kDisableHardware = 17;
constexpr int kCheckHardwareControl = 18;
constexpr int kUnusedForceQuery = 19;
constexpr int kWantsScoringUpdates = 20;
constexpr int kUpdateScoringOld = 21;
constexpr int kStartSession = 22;
constexpr int kEndSession = 23;
constexpr int kUpdateTelemetry = 24;
constexpr int kUpdateGraphics = 25;
constexpr int kUpdateScoring = 26;
constexpr int kUnusedRequest = 27;
}  // namespace object_slot

namespace info_slot {
// A namespace of its own lets both tables have a kDestroyInstance without a clash.
constexpr int kDestroyInstance = 0;
constexpr int kGetName = 1;
constexpr int kGetFullName = 2;
constexpr int kGetDescription = 3;
constexpr int kGetType = 4;
constexpr int kGetSubType = 5;
constexpr int kGetVersion = 6;
constexpr int kCreate = 7;
}  // namespace info_slot

// The length is the last slot plus one, as slots count from 0: 27 + 1 = 28 for the object and 7 +
// 1 = 8 for the info. A function appended at the end must become the constant used here.
constexpr int kPluginObjectSlots = object_slot::kUnusedRequest + 1;
constexpr int kPluginInfoSlots = info_slot::kCreate + 1;
static_assert(kPluginObjectSlots == 28 && kPluginInfoSlots == 8, "the host's vtable lengths");

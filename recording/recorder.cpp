/*
 * Turns host calls and platform-layer reads into typed records, queued in memory by the calling
 * thread and written to a file by one background thread. The note functions build a short prefix
 * on the stack and pass it, with pointers to larger data, to push, which picks a ring by thread
 * id; writerMain empties both rings into blocks and adds the closing record. A producer never
 * waits: a full ring, or two threads in one ring, sets a cause and ends the capture.
 * startRecording readies file, rings and flags before the writer starts; stopRecording joins the
 * writer before it resets the rings.
 */
#include "recording/recorder.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host_api/host_records.h"
#include "recording/capture.h"
#include "recording/encoder.h"
#include "recording/format.h"
#include "recording/ring.h"
#include "support/text.h"

const char* const recording::kRecordingsFolder = ".\\Plugins\\Velmora\\Recordings";
const char* const recording::kRecordingLog = "Recording.log";

// Records are raw copies of host memory, so a host struct whose layout drifts from the format's
// constants must break the build, not the files.
static_assert(sizeof(HostTelemetry) == recording::kTelemetryBytes, "telemetry record size");
static_assert(offsetof(HostScoring, vehicles) == recording::kScoringHeadBytes, "scoring record head");
static_assert(sizeof(HostVehicleScoring) == recording::kVehicleBytes, "vehicle record size");
static_assert(offsetof(HostScoring, trackTemp) + 4 == recording::kRecordedScoringHeadBytes,
              "the recorded head ends with the last member the plug-in reads");
static_assert(offsetof(HostVehicleScoring, localVelocity) + 12 == recording::kRecordedVehicleBytes,
              "the recorded vehicle ends with the last member the plug-in reads");

namespace recording {

// Set to true only by startRecording; cleared by whichever side ends the recording first.
std::atomic<bool> gCapturing{false};
// True while a recording runs or an observer is set, so channel writes can be watched without a
// recording.
std::atomic<bool> gWatchingWrites{false};

namespace {

// Why the producer side stopped the recording (read by the writer).
enum StopCause { kNoCause = 0, kQueueFull = 1, kTwoThreads = 2 };

// Plain members are set before the writer starts or belong to the writer until it is joined; what
// both sides touch meanwhile is atomic. The exception is stopReason, which the release store of
// stopRequested publishes.
struct Recorder {
  RecordRing ring;
  std::atomic_flag producing = ATOMIC_FLAG_INIT;
  // What other threads of the plug-in read (a worker reading files) goes to
  // a queue of its own, so the host's thread never meets them on its lock.
  RecordRing otherRing;
  std::atomic_flag otherProducing = ATOMIC_FLAG_INIT;
  std::atomic<std::uint64_t> hostThread{0};  // the thread of the latest host call
  // Once this is not kNoCause the writer closes the file by itself, without waiting for
  // stopRequested.
  std::atomic<int> cause{kNoCause};
  std::atomic<bool> stopRequested{false};
  // While true, records stay in the rings; a stop request overrides it.
  std::atomic<bool> held{false};
  // Stays non-null after the writer has ended early, until stopRecording joins it, so no second
  // recording can start in between.
  platform::ThreadHandle writer = nullptr;
  // Closed by the writer thread once that runs, and by startRecording only when starting fails.
  std::FILE* file = nullptr;
  std::string folder;
  std::string path;
  std::string stopReason;  // the host's, set before stopRequested
  std::string reason;      // the writer's account of the ending
  std::uint64_t startMicros = 0;
  unsigned flushMilliseconds = 500;
  // Writer side.
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
  bool failed = false;
};

Recorder gRecorder;
WriteObserver gObserver = nullptr;
void* gObserverContext = nullptr;

void logLine(const std::string& folder, const char* text) {
  std::string logPath = folder + "\\" + kRecordingLog;
  // A log that cannot be opened costs only its line; the recording's own result does not depend on
  // it.
  std::FILE* log = platform::openFileUnrecorded(logPath.c_str(), "a");
  if (!log) return;
  platform::LocalTime t = platform::localTime();
  std::fprintf(log, "%04d-%02d-%02d %02d:%02d:%02d %s\n", t.year, t.month, t.day, t.hour, t.minute, t.second, text);
  std::fclose(log);
}

void pushFromOtherThread(std::uint8_t type, const RecordRing::Part* parts, int count) {
  if (gRecorder.otherProducing.test_and_set(std::memory_order_acquire)) {
    gRecorder.cause.store(kTwoThreads, std::memory_order_relaxed);
    gCapturing.store(false, std::memory_order_relaxed);
    return;
  }
  // One slot for the real type and seven for parts, which matches the limit push applies. A
  // file-open record of three parts leaves here as a kOtherThread record of four.
  RecordRing::Part wrapped[8];
  wrapped[0] = {&type, 1};
  int used = 1;
  for (int i = 0; i < count && used < 8; ++i) wrapped[used++] = parts[i];
  // Capturing is tested again inside the flag: it may have ended since the caller looked, and a
  // record queued after a lost one would hide the gap.
  if (capturing() && !gRecorder.otherRing.push(kOtherThread, wrapped, used)) {
    gRecorder.cause.store(kQueueFull, std::memory_order_relaxed);
    gCapturing.store(false, std::memory_order_relaxed);
  }
  // Release pairs with the acquire above, so the next producer sees the ring as this one left it.
  gRecorder.otherProducing.clear(std::memory_order_release);
}

// Producer side: the whole record or, when it does not fit, the end of the recording.
void push(std::uint8_t type, const RecordRing::Part* parts, int count) {
  // The host's thread stored this id itself, so it sees its own value even with relaxed order.
  if (platform::currentThreadId() != gRecorder.hostThread.load(std::memory_order_relaxed)) {
    if (count <= 7) pushFromOtherThread(type, parts, count);  // inputs only: a few parts each
    return;
  }
  if (gRecorder.producing.test_and_set(std::memory_order_acquire)) {
    // Another thread is inside a note: waiting is not allowed, and a record
    // left out would make the replay wrong, so the recording ends here.
    gRecorder.cause.store(kTwoThreads, std::memory_order_relaxed);
    gCapturing.store(false, std::memory_order_relaxed);
    return;
  }
  if (capturing() && !gRecorder.ring.push(type, parts, count)) {
    gRecorder.cause.store(kQueueFull, std::memory_order_relaxed);
    gCapturing.store(false, std::memory_order_relaxed);
  }
  gRecorder.producing.clear(std::memory_order_release);
}

void push(std::uint8_t type, const void* data, std::size_t size) {
  RecordRing::Part part{data, size};
  push(type, &part, 1);
}

std::uint64_t sinceStart() { return platform::monotonicMicroseconds() - gRecorder.startMicros; }

// Every host call starts here: its thread is the host's from now on, and
// what other threads read meanwhile is kept apart.
void callPrefix(std::uint8_t* at, std::uint8_t operation) {
  gRecorder.hostThread.store(platform::currentThreadId(), std::memory_order_relaxed);
  // The operation takes byte 0 and the time since the start, in microseconds, the next eight; a
  // caller's own fields begin at kCallPrefix.
  at[0] = operation;
  putU64(at + 1, sinceStart());
}

// ---- the writer thread

bool writeOut(std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return true;
  // Flushing after each write hands finished blocks to the system, so they do not sit in the stdio
  // buffer if the process dies.
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), gRecorder.file) == bytes.size() &&
            std::fflush(gRecorder.file) == 0;
  gRecorder.bytes += bytes.size();
  bytes.clear();
  return ok;
}

// Polls the rings until a stop request, a producer's cause or a failed write ends the loop, then
// closes the file and logs one line. The file header is written first; if that fails the loop is
// never entered and the failure ending below applies.
void writerMain(void*) {
  Recorder& r = gRecorder;
  BlockEncoder encoder;
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> payload;
  BlockEncoder::appendFileHeader(out);
  std::uint64_t lastFlush = platform::monotonicMicroseconds();
  bool writing = writeOut(out);
  while (writing) {
    // Read before the rings are drained: records queued ahead of the request are then taken in
    // this same pass, before the closing record. Read afterwards, a late record could be left
    // behind.
    bool stopping = r.stopRequested.load(std::memory_order_acquire);
    if (!r.held.load(std::memory_order_acquire) || stopping) {
      std::uint8_t type = 0;
      // The host's ring is emptied first, so file order holds within a ring but not between the
      // two.
      for (RecordRing* ring : {&r.ring, &r.otherRing}) {
        while (writing && ring->pop(type, payload)) {
          encoder.add(type, payload.data(), payload.size());
          ++r.records;
          // Tested after each whole record, so a block may pass the target by part of its last
          // record but never splits one here.
          if (encoder.pendingBytes() >= kBlockTargetSize) {
            writing = encoder.finishBlock(out) && writeOut(out);
            lastFlush = platform::monotonicMicroseconds();
          }
        }
      }
    }
    if (!writing) break;
    int cause = r.cause.load(std::memory_order_relaxed);
    if (stopping || cause != kNoCause) {
      // A producer's cause outranks the host's reason: if the queue filled and stopRecording came
      // later, the file still ends with "the queue was full".
      std::string why = cause == kQueueFull    ? "the queue was full"
                        : cause == kTwoThreads ? "two threads called the plug-in at once"
                                               : r.stopReason;
      r.reason = why;
      // The closing record holds the bare cause; the longer "stopped early" wording goes only to
      // the log.
      encoder.add(kEnd, reinterpret_cast<const std::uint8_t*>(why.data()), why.size());
      writing = encoder.finishBlock(out) && writeOut(out);
      if (cause != kNoCause) r.reason = "stopped early: " + why + "; the recording ends there";
      break;
    }
    std::uint64_t now = platform::monotonicMicroseconds();
    // Writes a part-filled block during quiet spells. With 500 ms the limit is 500000
    // microseconds. The flush time does not move while nothing is pending, so the first record
    // after a longer silence goes out at once.
    if (encoder.pendingBytes() && now - lastFlush >= r.flushMilliseconds * 1000ull) {
      writing = encoder.finishBlock(out) && writeOut(out);
      lastFlush = now;
      // Back to the loop condition, which catches a failed write before anything more is popped.
      continue;
    }
    // Producers send no signal, so the rings are polled; the pause keeps an idle writer from
    // spinning.
    platform::sleepMilliseconds(2);
  }
  if (!writing) {
    // A full disk or a failed write: the recording ends, the plug-in goes on.
    gCapturing.store(false, std::memory_order_relaxed);
    r.failed = true;
    r.reason = "stopped early: writing the file failed (disk full?); the recording ends at its last whole block";
  }
  std::fclose(r.file);
  r.file = nullptr;
  char line[512];
  std::snprintf(line, sizeof line, "%s: %s (%llu records, %llu bytes)", r.path.c_str(), r.reason.c_str(),
                static_cast<unsigned long long>(r.records), static_cast<unsigned long long>(r.bytes));
  logLine(r.folder, line);
}

bool makeFolders(const std::string& folder) {
  // Each level of a relative host-form path, so a missing "Recordings" is made.
  for (std::size_t at = folder.find('\\'); at != std::string::npos; at = folder.find('\\', at + 1)) {
    std::string level = folder.substr(0, at);
    if (level.empty() || level == ".") continue;
    // The result is ignored because only the full path's result counts. For ".\A\B" the loop skips
    // ".", makes ".\A", and the last call makes ".\A\B".
    platform::makeFolder(level.c_str());
  }
  return platform::makeFolder(folder.c_str());
}

}  // namespace

bool startRecording(const char* folder, const RecorderOptions& options) {
  Recorder& r = gRecorder;
  // A recording that ended early still counts as running here until stopRecording has been called.
  if (r.writer || !folder) return false;
  r.folder = folder;
  if (!makeFolders(r.folder)) return false;
  // Named from the local start time; Windows file names hold no ':'.
  platform::LocalTime t = platform::localTime();
  char name[64];
  // Recordings begun in the same second get suffixes: the second attempt tries "_2", the last
  // "_100".
  for (int attempt = 0; attempt < 100 && !r.file; ++attempt) {
    if (attempt == 0)
      std::snprintf(name, sizeof name, "%04d-%02d-%02d_%02d-%02d-%02d.vrec", t.year, t.month, t.day, t.hour, t.minute,
                    t.second);
    else
      std::snprintf(name, sizeof name, "%04d-%02d-%02d_%02d-%02d-%02d_%d.vrec", t.year, t.month, t.day, t.hour,
                    t.minute, t.second, attempt + 1);
    r.path = r.folder + "\\" + name;
    // Opening with "wb" would empty an existing recording, so a name that can be opened for
    // reading is passed over.
    if (std::FILE* existing = platform::openFileUnrecorded(r.path.c_str(), "rb")) {
      std::fclose(existing);
      continue;
    }
    r.file = platform::openFileUnrecorded(r.path.c_str(), "wb");
  }
  if (!r.file) {
    logLine(r.folder, "cannot create a recording file: recording is off for this run");
    r.path.clear();
    return false;
  }
  try {
    // Allocation may throw, and the exception must not reach the host. The second ring gets a
    // quarter of the size: 8 MB for the host's thread means 2 MB for the others.
    r.ring.reset(options.queueBytes);
    r.otherRing.reset(options.queueBytes / 4);
  } catch (...) {
    std::fclose(r.file);
    r.file = nullptr;
    logLine(r.folder, "no memory for the recording queue: recording is off for this run");
    return false;
  }
  // Everything left from an earlier recording is reset before gCapturing turns true, because
  // producers may push from then on.
  r.cause.store(kNoCause);
  r.stopRequested.store(false);
  r.held.store(options.holdWriter);
  r.reason = "ended";
  r.stopReason = "ended at shut-down";
  r.records = r.bytes = 0;
  r.failed = false;
  r.flushMilliseconds = options.flushMilliseconds;
  r.startMicros = platform::monotonicMicroseconds();
  r.hostThread.store(platform::currentThreadId());  // start-up comes on the thread that calls the plug-in
  gCapturing.store(true);
  gWatchingWrites.store(true);
  char begin[256];
  int size = std::snprintf(begin, sizeof begin, "%s;%d;%s;%04d-%02d-%02d %02d:%02d:%02d",
#if defined(_WIN32)
                           "windows",
#else
                           "linux",
#endif
                           static_cast<int>(sizeof(void*) * 8), "Velmora TV", t.year, t.month, t.day, t.hour,
                           t.minute, t.second);
  // Queued before the writer exists, so it leads the host's ring. Its fields, split by semicolons,
  // are the system, pointer width in bits (8 bytes give 64), a name and the local start time.
  push(kBegin, begin, static_cast<std::size_t>(size > 0 ? size : 0));
  r.writer = platform::startThread(writerMain, nullptr);
  if (!r.writer) {
    gCapturing.store(false);
    // Write watching falls back to what the observer alone needs, as it does in stopRecording.
    gWatchingWrites.store(gObserver != nullptr);
    std::fclose(r.file);
    r.file = nullptr;
    logLine(r.folder, "cannot start the recording thread: recording is off for this run");
    return false;
  }
  return true;
}

// Does nothing when no recording runs. A null reason keeps the default set at the start.
void stopRecording(const char* reason) {
  Recorder& r = gRecorder;
  if (!r.writer) return;
  // Capturing goes off first so the writer's last drain has an end; the reason must be stored
  // before the release store that lets the writer read it.
  gCapturing.store(false);
  if (reason) r.stopReason = reason;
  r.stopRequested.store(true, std::memory_order_release);
  // The writer must be gone before the rings are reset, since it pops from them until it returns.
  platform::joinThread(r.writer);
  r.writer = nullptr;
  r.ring.reset(0);
  r.otherRing.reset(0);
  gWatchingWrites.store(gObserver != nullptr);
}

bool recordingRunning() { return gRecorder.writer != nullptr; }
std::string recordingPath() { return gRecorder.path; }
void releaseWriter() { gRecorder.held.store(false, std::memory_order_release); }

// ---- notes from the callbacks and the platform layer

void noteCall(std::uint8_t operation) {
  std::uint8_t record[kCallPrefix];
  callPrefix(record, operation);
  push(kCall, record, sizeof record);
}

void noteUpdateHardware(float frameSeconds) {
  std::uint8_t record[kCallPrefix + 4];
  callPrefix(record, kOpUpdateHardware);
  std::memcpy(record + kCallPrefix, &frameSeconds, 4);
  push(kCall, record, sizeof record);
}

void noteHardwareQuery(const char* controlName, const float* value) {
  std::uint8_t record[kCallPrefix + 5];
  callPrefix(record, kOpCheckHardware);
  // Bit 0 marks a null name and bit 1 a null value, so both null gives 3. A null value is stored
  // as 0.0, and the bit tells it from a real zero.
  record[kCallPrefix] = static_cast<std::uint8_t>((controlName ? 0 : 1) | (value ? 0 : 2));
  float in = value ? *value : 0.0f;
  std::memcpy(record + kCallPrefix + 1, &in, 4);
  // The name is the record's last part, so its length follows from the record's size and is not
  // stored.
  std::size_t nameLength = controlName ? text::boundedLength(controlName, 255) : 0;
  RecordRing::Part parts[2] = {{record, sizeof record}, {controlName, nameLength}};
  push(kCall, parts, 2);
}

void noteScoring(const HostScoring* scoring) {
  std::uint8_t record[kScoringPrefix];
  callPrefix(record, kOpUpdateScoring);
  // The head and vehicle sizes travel in the record, so its layout can be read without assuming
  // them.
  putU16(record + kCallPrefix + 1, static_cast<std::uint16_t>(kRecordedScoringHeadBytes));
  putU16(record + kCallPrefix + 3, static_cast<std::uint16_t>(kRecordedVehicleBytes));
  if (!scoring) {
    // This byte is 1 for a null pointer, 2 for scoring without a vehicle array and 0 for the usual
    // case.
    record[kCallPrefix] = 1;
    push(kScoring, record, sizeof record);
    return;
  }
  int cars = 0;
  if (!scoring->vehicles) {
    record[kCallPrefix] = 2;
  } else {
    record[kCallPrefix] = 0;
    // A negative count becomes 0 and a large one is capped, which keeps the loop inside parts.
    cars = scoring->vehicleCount < 0 ? 0 : scoring->vehicleCount;
    if (cars > kMaxRecordedVehicles) cars = kMaxRecordedVehicles;
  }
  RecordRing::Part parts[2 + kMaxRecordedVehicles];
  parts[0] = {record, sizeof record};
  parts[1] = {scoring, kRecordedScoringHeadBytes};
  // Parts point into the host's array, and only the leading bytes of each vehicle are taken. Three
  // cars make five parts: prefix, head and three vehicles.
  for (int car = 0; car < cars; ++car) parts[2 + car] = {&scoring->vehicles[car], kRecordedVehicleBytes};
  push(kScoring, parts, 2 + cars);
}

void noteTelemetry(const HostTelemetry* telemetry) {
  std::uint8_t record[kCallPrefix + 1];
  callPrefix(record, kOpUpdateTelemetry);
  record[kCallPrefix] = telemetry ? 0 : 1;
  RecordRing::Part parts[2] = {{record, sizeof record}, {telemetry, telemetry ? kTelemetryBytes : 0}};
  push(kTelemetry, parts, 2);
}

void noteCallEnd(std::uint8_t operation, bool answer, float value) {
  std::uint8_t record[6];
  record[0] = operation;
  record[1] = answer ? 1 : 0;
  std::memcpy(record + 2, &value, 4);
  push(kCallEnd, record, sizeof record);
}

void noteTick(std::uint32_t ms) {
  std::uint8_t record[4];
  putU32(record, ms);
  push(kTick, record, sizeof record);
}

void noteKeyState(int virtualKey, short state) {
  std::uint8_t record[6];
  putU32(record, static_cast<std::uint32_t>(virtualKey));
  // The casts keep the bit pattern: a state of -32768 is stored as 0x8000.
  putU16(record + 4, static_cast<std::uint16_t>(state));
  push(kKeyState, record, sizeof record);
}

void noteCharacterKey(char c, short key) {
  std::uint8_t record[3];
  record[0] = static_cast<std::uint8_t>(c);
  putU16(record + 1, static_cast<std::uint16_t>(key));
  push(kCharacterKey, record, sizeof record);
}

void noteFind(const char* pattern, const platform::FindEntry* found) {
  std::uint8_t record[3];
  // Bits 0, 1 and 2 mean a pattern was given, an entry was found, and it is a folder: a folder
  // found with a pattern gives 7, a pattern without a match 1.
  record[0] = static_cast<std::uint8_t>((pattern ? 1 : 0) | (found ? 2 : 0) | (found && found->isFolder ? 4 : 0));
  std::size_t patternLength = pattern ? text::boundedLength(pattern, 0xFFFF) : 0;
  // The pattern's length is stored because the name follows it; the name takes the rest of the
  // record.
  putU16(record + 1, static_cast<std::uint16_t>(patternLength));
  std::size_t nameLength = found ? text::boundedLength(found->name, sizeof found->name) : 0;
  RecordRing::Part parts[3] = {{record, sizeof record}, {pattern, patternLength}, {found ? found->name : nullptr, nameLength}};
  push(kFind, parts, 3);
}

void noteFileOpen(const char* path, const char* mode, bool opened) {
  std::uint8_t record[2];
  record[0] = opened ? 1 : 0;
  std::size_t modeLength = text::boundedLength(mode, 8);
  record[1] = static_cast<std::uint8_t>(modeLength);
  RecordRing::Part parts[3] = {{record, sizeof record}, {mode, modeLength}, {path, text::boundedLength(path, 0xFFFF)}};
  push(kFileOpen, parts, 3);
  // Contents follow only for opened files that are purely read: "rb" goes on, "r+b" and "w" stop
  // here.
  if (!opened || std::strchr(mode, 'r') == nullptr || std::strchr(mode, '+') != nullptr) return;
  // The file's bytes as they are on disk, so a replay lays out the same file.
  std::FILE* copy = platform::openFileUnrecorded(path, "rb");
  if (!copy) return;
  // A file of 10000 bytes becomes chunks of 4096, 4096 and 1808. They come from the thread that
  // pushed the open record, and the loop ends early if a full ring stops the capture.
  std::uint8_t chunk[4096];
  std::size_t got;
  while (capturing() && (got = std::fread(chunk, 1, sizeof chunk, copy)) > 0) push(kFileData, chunk, got);
  std::fclose(copy);
}

void noteChannelWrite(const char* segmentName, const char* text, std::size_t length) {
  if (!segmentName) segmentName = "";
  // The observer is served before the capture test, so it also sees writes made when nothing is
  // recorded.
  if (gObserver) gObserver(gObserverContext, segmentName, text ? text : "", static_cast<unsigned>(length));
  if (!capturing()) return;
  std::uint8_t record[2];
  record[0] = channelCode(segmentName);
  std::size_t nameLength = text::boundedLength(segmentName, 255);
  record[1] = static_cast<std::uint8_t>(nameLength);
  RecordRing::Part parts[3] = {{record, sizeof record}, {segmentName, nameLength}, {text, text ? length : 0}};
  push(kChannelWrite, parts, 3);
}

void setWriteObserver(WriteObserver observer, void* context) {
  gObserver = observer;
  gObserverContext = context;
  // Removing the observer must not stop the watching that a running recording still needs.
  gWatchingWrites.store(observer != nullptr || recordingRunning());
}

}  // namespace recording

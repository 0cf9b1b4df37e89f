#include "recorder/recorder.h"

#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host_api/host_records.h"
#include "log/plugin_log.h"
#include "recorder/capture.h"
#include "recorder/encoder.h"
#include "recorder/inputs.h"
#include "recorder/ring.h"
#include "recording/format.h"
#include "text/text.h"

// The text helpers and the plug-in's log belong to the plug-in's core.
namespace plugin_log = velmora::plugin_log;
namespace text = velmora::text;

const char* const recording::kRecordingsFolder = ".\\Plugins\\Velmora\\Recordings";
const char* const recording::kRecordingLog = "Recording.log";

static_assert(sizeof(HostTelemetry) == recording::kTelemetryBytes, "telemetry record size");
static_assert(offsetof(HostScoring, vehicles) == recording::kScoringHeadBytes, "scoring record head");
static_assert(sizeof(HostVehicleScoring) == recording::kVehicleBytes, "vehicle record size");
static_assert(offsetof(HostScoring, trackTemp) + 4 == recording::kRecordedScoringHeadBytes,
              "the recorded head ends with the last member the plug-in reads");
static_assert(offsetof(HostVehicleScoring, localVelocity) + 12 == recording::kRecordedVehicleBytes,
              "the recorded vehicle ends with the last member the plug-in reads");

namespace recording {

std::atomic<bool> gCapturing{false};
std::atomic<bool> gWatchingWrites{false};

namespace {

// A scoring update as the callback queues it (expanded by the writer into a
// kScoring record): the head, a u16 count of vehicles, a u8 count of padding
// bytes, the padding (so the vehicles begin on a cache line of the queue),
// and each vehicle in turn: its names, and the 16-byte units that cover what
// the plug-in reads between the reserved stretches. A unit is two
// 8-byte halves, each from its place in the vehicle record: most are
// sixteen bytes in a row, and one joins the gap ahead (with the reserved
// bytes after it) to the laps behind and the lap start, sparing a unit of
// reserved bytes, so every unit left out counts. All of it is queued every
// time, the names too, though they seldom change: comparing them with a
// copy as last queued read that copy from memory on every callback, and
// cost more than the stores it spared (streaming stores: ring.h). The same
// held for the seldom-changing units.
constexpr std::uint8_t kQueuedScoring = 0x70;
struct Range {
  std::size_t begin, end;
};
constexpr std::size_t kNamesBytes = 96;  // driver and vehicle name
constexpr std::size_t kUnitBytes = 16;
constexpr std::size_t kNameUnits = kNamesBytes / kUnitBytes;
constexpr std::size_t kHalfBytes = 8;
struct KeptUnit {
  std::size_t low, high;  // where in the vehicle record each half comes from
};
constexpr KeptUnit kKeptUnit[] = {{96, 104}, {120, 128}, {136, 144}, {184, 196}, {212, 220}};
constexpr int kKeptUnits = 5;
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kQueuedScoringLead = kScoringPrefix + kRecordedScoringHeadBytes + 2 + 1;
static_assert(offsetof(HostVehicleScoring, lapsCompleted) == kNamesBytes, "the names lead the vehicle record");
static_assert(offsetof(HostVehicleScoring, reserved112) == 112 && offsetof(HostVehicleScoring, bestLap) == 120 &&
                  offsetof(HostVehicleScoring, reserved152) == 152 && offsetof(HostVehicleScoring, timeBehindNext) == 184 &&
                  offsetof(HostVehicleScoring, reserved188) == 188 && offsetof(HostVehicleScoring, reserved188) + 8 == 196 &&
                  offsetof(HostVehicleScoring, lapsBehindLeader) == 196 && offsetof(HostVehicleScoring, lapStartTime) == 200 &&
                  offsetof(HostVehicleScoring, reserved204) == 204 && offsetof(HostVehicleScoring, localVelocity) == 216 &&
                  212 + kUnitBytes == kRecordedVehicleBytes,
              "the queued units of a vehicle cover all it reads but its reserved stretches");

// Sixteen bytes at a time, in stores into the queue that bypass the cache
// (ring.h says why).
#if defined(__SSE2__)
using Unit = __m128i;
inline Unit loadUnit(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
inline Unit loadHalves(const void* low, const void* high) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(static_cast<const __m128i*>(low)),
                            _mm_loadl_epi64(static_cast<const __m128i*>(high)));
}
inline void streamUnit(void* alignedAt, Unit unit) { _mm_stream_si128(static_cast<__m128i*>(alignedAt), unit); }
#else
struct Unit {
  std::uint64_t low, high;
};
inline Unit loadUnit(const void* at) {
  Unit unit;
  std::memcpy(&unit, at, sizeof unit);
  return unit;
}
inline Unit loadHalves(const void* low, const void* high) {
  Unit unit;
  std::memcpy(&unit.low, low, 8);
  std::memcpy(&unit.high, high, 8);
  return unit;
}
inline void streamUnit(void* alignedAt, Unit unit) { std::memcpy(alignedAt, &unit, sizeof unit); }
#endif

// A write to a page channel as the callback queues it when the channel's text
// before it is the one queued last for that channel: u8 channel, u8 name
// length, name, u16 bytes the two texts begin with alike, u16 bytes they end
// with alike, then the new text's bytes between those. The writer makes the
// kChannelWrite record of the whole text from its copy of the text before.
// Most of a page stays as it was from one update to the next (the times
// that moved are a few bytes in its middle), so this queues tens of bytes
// where the whole page is hundreds or thousands.
constexpr std::uint8_t kQueuedChannelDiff = 0x71;
constexpr std::size_t kMostDiffedText = 0xFFFF;

// How many bytes `a` and `b` begin with alike, of the first `size`; eight at a time.
std::size_t commonPrefixLength(const char* a, const char* b, std::size_t size) {
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) break;
  }
  while (at < size && a[at] == b[at]) ++at;
  return at;
}

// How many bytes the texts ending at `aEnd` and `bEnd` end with alike, of the last `size`.
std::size_t commonSuffixLength(const char* aEnd, const char* bEnd, std::size_t size) {
  std::size_t alike = 0;
  for (; alike + 8 <= size; alike += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, aEnd - alike - 8, 8);
    std::memcpy(&y, bEnd - alike - 8, 8);
    if (x != y) break;
  }
  while (alike < size && aEnd[-1 - static_cast<std::ptrdiff_t>(alike)] == bEnd[-1 - static_cast<std::ptrdiff_t>(alike)])
    ++alike;
  return alike;
}

// Why the producer side stopped the recording (read by the writer).
enum StopCause { kNoCause = 0, kQueueFull = 1, kTwoThreads = 2 };

struct Recorder {
  RecordRing ring;
  // What the host's thread reads and writes on every call, on one line
  // (ring.h says why).
  alignas(64) std::atomic_flag producing = ATOMIC_FLAG_INIT;
  std::atomic<std::uint64_t> hostThread{0};  // the thread of the latest host call
  std::uint64_t (*clock)() = nullptr;
  std::uint64_t startMicros = 0;
  // The mark of the text queued last for each page channel (0: none yet in
  // this recording); marks are never used twice in a run.
  std::uint64_t channelMarks[kOtherChannelCode] = {};
  std::uint64_t lastMark = 0;
  // What other threads of the plug-in read (a worker reading files) goes to
  // a queue of its own, so the host's thread never meets them on its lock.
  RecordRing otherRing;
  std::atomic_flag otherProducing = ATOMIC_FLAG_INIT;
  // Each vehicle as the writer made it last.
  std::uint8_t writerVehicles[kMaxRecordedVehicles][kRecordedVehicleBytes] = {};
  std::atomic<int> cause{kNoCause};
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> held{false};
  // The writer is done with everything here (set last, as it returns); a
  // writer the shut-down stopped waiting for is abandoned to finish alone.
  std::atomic<bool> writerDone{true};
  std::uint64_t deadlineMicros = 0;  // monotonic: when the shut-down's draining stops
  unsigned shutdownMilliseconds = 2000;
  unsigned writeDelayMilliseconds = 0;
  unsigned packDelayMilliseconds = 0;
  platform::ThreadHandle writer = nullptr;
  std::FILE* file = nullptr;
  std::string folder;
  std::string path;
  std::string stopReason;  // the host's, set before stopRequested
  std::string reason;      // the writer's account of the ending
  // An early stop or a failed start, for the operator: it goes to the
  // plug-in's log as well as Recording.log, and to the trace when neither
  // takes it. Read by the host's thread after the join.
  std::string notice;
  bool noticeLogged = false;   // Recording.log took it
  bool noticePending = false;  // not yet offered to the plug-in's log
  bool noticeUntold = false;   // neither log took it
  unsigned flushMilliseconds = 500;
  // Writer side.
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
  bool failed = false;
};

Recorder gRecorder;
std::uint64_t (*gDefaultClock)() = nullptr;
WriteObserver gObserver = nullptr;
void* gObserverContext = nullptr;

// One line in the folder's log; false when even that cannot be written.
bool logLine(const std::string& folder, const char* text) {
  std::string logPath = folder + "\\" + kRecordingLog;
  std::FILE* log = inputs::openFileUnrecorded(logPath.c_str(), "a");
  if (!log) return false;
  platform::LocalTime t = platform::localTime();
  int written =
      std::fprintf(log, "%04d-%02d-%02d %02d:%02d:%02d %s\n", t.year, t.month, t.day, t.hour, t.minute, t.second, text);
  bool flushed = std::fflush(log) == 0;
  return std::fclose(log) == 0 && flushed && written > 0;
}

// The notice offered to the plug-in's log. File I/O: the writer thread at
// its end, or the host's thread at start-up and shut-down, never a callback.
void tellPluginLog() {
  Recorder& r = gRecorder;
  if (!r.noticePending) return;
  r.noticePending = false;
  bool told = plugin_log::appendLine(r.notice);
  r.noticeUntold = !told && !r.noticeLogged;
}

// A line for the log that the plug-in also tells the operator of (an early
// stop, a recording that could not start; any line Recording.log cannot
// take). `now`: the plug-in's log is written at once (the writer thread);
// otherwise when the host's thread asks for the notice.
void tell(const std::string& line, bool early, bool now) {
  Recorder& r = gRecorder;
  bool logged = logLine(r.folder, line.c_str());
  if (!early && logged) return;
  r.notice = logged ? "recording: " + line
                    : "recording: " + line + " (" + r.folder + "\\" + kRecordingLog + " cannot be written)";
  r.noticeLogged = logged;
  r.noticePending = true;
  r.noticeUntold = false;
  if (now) tellPluginLog();
}

// Why a write failed, in words an operator acts on.
std::string writeFailure(int error) {
  switch (error) {
    case ENOSPC: return "the disk is full";
#if defined(EDQUOT)
    case EDQUOT: return "the disk quota is used up";
#endif
    case EFBIG: return "the file reached the size limit";
    case EROFS: return "the folder became read-only";
    case EACCES:
    case EPERM: return "writing was refused";
    case 0: return "writing the file failed";
  }
  return std::string("writing the file failed (") + std::strerror(error) + ")";
}

RECORDING_SELDOM_PATH void pushFromOtherThread(std::uint8_t type, const RecordRing::Part* parts, int count) {
  if (gRecorder.otherProducing.test_and_set(std::memory_order_acquire)) {
    gRecorder.cause.store(kTwoThreads, std::memory_order_relaxed);
    gCapturing.store(false, std::memory_order_relaxed);
    return;
  }
  RecordRing::Part wrapped[8];
  wrapped[0] = {&type, 1};
  int used = 1;
  for (int i = 0; i < count && used < 8; ++i) wrapped[used++] = parts[i];
  if (capturing() && !gRecorder.otherRing.push(kOtherThread, wrapped, used)) {
    gRecorder.cause.store(kQueueFull, std::memory_order_relaxed);
    gCapturing.store(false, std::memory_order_relaxed);
  }
  gRecorder.otherProducing.clear(std::memory_order_release);
}

// Producer side: the whole record or, when it does not fit, the end of the recording.
RECORDING_SHARED_PATH void push(std::uint8_t type, const RecordRing::Part* parts, int count) {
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

inline void push(std::uint8_t type, const void* data, std::size_t size) {
  RecordRing::Part part{data, size};
  push(type, &part, 1);
}

// The recorder's clock: the system's, or the one a benchmark gives to play
// an hour of racing at its real pace in seconds.
std::uint64_t now() { return gRecorder.clock ? gRecorder.clock() : platform::monotonicMicroseconds(); }

std::uint64_t sinceStart() { return now() - gRecorder.startMicros; }

// A callback's notes find their lines in memory (code_placement.h), and
// running them fetches those lines one after another, each fetch waiting on
// the one before. The scoring and telemetry callbacks ask for all of them
// as they begin, so they come from memory side by side while the call goes
// on. A hint only: a prefetch never faults, so a layout other than the one
// expected costs no more than the hints.
RECORDING_HINTS_PATH void warmNotes();

// Every host call starts here: its thread is the host's from now on, and
// what other threads read meanwhile is kept apart.
void callPrefix(std::uint8_t* at, std::uint8_t operation) {
  gRecorder.hostThread.store(platform::currentThreadId(), std::memory_order_relaxed);
  at[0] = operation;
  putU64(at + 1, sinceStart());
}

// ---- the writer thread

// The bytes of the host's records the plug-in never reads (its record
// layout names them reserved) are written as zeros: they cannot change a
// page, a replay plays the same, and a real host's ever-moving values there
// (world positions, orientation) would otherwise double the file. The
// callback copies whole records; the writer clears these ranges.
#define VELMORA_RESERVED(record, member) \
  Range { offsetof(record, member), offsetof(record, member) + sizeof(static_cast<record*>(nullptr)->member) }
const Range kUnreadHead[] = {VELMORA_RESERVED(HostScoring, reserved84), VELMORA_RESERVED(HostScoring, reserved93),
                             VELMORA_RESERVED(HostScoring, reserved99)};
const Range kUnreadVehicle[] = {
    VELMORA_RESERVED(HostVehicleScoring, reserved112), VELMORA_RESERVED(HostVehicleScoring, reserved146),
    VELMORA_RESERVED(HostVehicleScoring, reserved149), VELMORA_RESERVED(HostVehicleScoring, reserved152),
    VELMORA_RESERVED(HostVehicleScoring, reserved188), VELMORA_RESERVED(HostVehicleScoring, reserved204)};
const Range kUnreadTelemetry[] = {
    VELMORA_RESERVED(HostTelemetry, reserved0),   VELMORA_RESERVED(HostTelemetry, reserved8),
    VELMORA_RESERVED(HostTelemetry, reserved168), VELMORA_RESERVED(HostTelemetry, reserved176),
    VELMORA_RESERVED(HostTelemetry, reserved252), VELMORA_RESERVED(HostTelemetry, reserved264),
    VELMORA_RESERVED(HostTelemetry, reserved284), Range{offsetof(HostTelemetry, dentSeverity) + 8, sizeof(HostTelemetry)}};
#undef VELMORA_RESERVED

template <std::size_t N>
void clearRanges(std::uint8_t* record, std::size_t size, const Range (&ranges)[N]) {
  for (const Range& range : ranges)
    if (range.end <= size) std::memset(record + range.begin, 0, range.end - range.begin);
}

void clearUnread(std::uint8_t type, std::vector<std::uint8_t>& payload) {
  if (type == kTelemetry && payload.size() == kCallPrefix + 1 + kTelemetryBytes) {
    clearRanges(payload.data() + kCallPrefix + 1, kTelemetryBytes, kUnreadTelemetry);
  } else if (type == kScoring && payload.size() >= kScoringPrefix + kRecordedScoringHeadBytes) {
    std::uint8_t* at = payload.data() + kScoringPrefix;
    clearRanges(at, kRecordedScoringHeadBytes, kUnreadHead);
    at += kRecordedScoringHeadBytes;
    for (std::size_t left = payload.size() - kScoringPrefix - kRecordedScoringHeadBytes; left >= kRecordedVehicleBytes;
         left -= kRecordedVehicleBytes, at += kRecordedVehicleBytes)
      clearRanges(at, kRecordedVehicleBytes, kUnreadVehicle);
  }
}

// Where the writer's time goes, over the last few seconds: writing to the
// disk or packing the records. When the queue fills, the larger share is
// what could not keep up.
struct WriterLoad {
  static constexpr std::uint64_t kWindowMicros = 4000000;
  std::uint64_t writing[2] = {}, packing[2] = {};  // this window and the one before
  std::uint64_t windowStart = 0;
  void add(std::uint64_t (&into)[2], std::uint64_t micros, std::uint64_t at) {
    if (at - windowStart >= kWindowMicros) {
      writing[1] = writing[0];
      packing[1] = packing[0];
      writing[0] = packing[0] = 0;
      windowStart = at;
    }
    into[0] += micros;
  }
  std::uint64_t written() const { return writing[0] + writing[1]; }
  std::uint64_t packed() const { return packing[0] + packing[1]; }
  // Why the queue filled, in words an operator acts on.
  std::string whyFull() const {
    std::uint64_t busy = written() + packed();
    unsigned share = busy ? static_cast<unsigned>((written() * 100 + busy / 2) / busy) : 0;
    char text[192];
    if (!busy)
      std::snprintf(text, sizeof text, "the queue was full (the recorder's writer had not begun to write it)");
    else if (written() >= packed())
      std::snprintf(text, sizeof text, "the queue was full (the disk could not keep up: writing took %u%% of the "
                    "recorder's time)", share);
    else
      std::snprintf(text, sizeof text, "the queue was full (the processor could not keep up: packing the records "
                    "took %u%% of the recorder's time, writing them %u%%)", 100 - share, share);
    return text;
  }
};
WriterLoad gLoad;  // the writer thread's alone

bool writeOut(std::vector<std::uint8_t>& bytes, int& error) {
  if (bytes.empty()) return true;
  std::uint64_t began = platform::monotonicMicroseconds();
  errno = 0;
  std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), gRecorder.file);
  bool ok = written == bytes.size() && std::fflush(gRecorder.file) == 0;
  if (!ok) error = errno;
  gRecorder.bytes += written;
  bytes.clear();
  if (gRecorder.writeDelayMilliseconds) platform::sleepMilliseconds(gRecorder.writeDelayMilliseconds);
  std::uint64_t ended = platform::monotonicMicroseconds();
  gLoad.add(gLoad.writing, ended - began, ended);
  return ok;
}

// The writer's copy of each vehicle: taken from every whole scoring record.
void keepVehicles(const std::vector<std::uint8_t>& payload) {
  if (payload.size() < kScoringPrefix + kRecordedScoringHeadBytes) return;
  std::size_t cars = (payload.size() - kScoringPrefix - kRecordedScoringHeadBytes) / kRecordedVehicleBytes;
  for (std::size_t car = 0; car < cars && car < kMaxRecordedVehicles; ++car)
    std::memcpy(gRecorder.writerVehicles[car],
                payload.data() + kScoringPrefix + kRecordedScoringHeadBytes + car * kRecordedVehicleBytes,
                kRecordedVehicleBytes);
}

// A queued scoring update back into the whole kScoring record: each
// vehicle's queued names and units over the writer's copy of it.
bool expandScoring(const std::vector<std::uint8_t>& queued, std::vector<std::uint8_t>& out) {
  std::size_t lead = kScoringPrefix + kRecordedScoringHeadBytes;
  if (queued.size() < kQueuedScoringLead) return false;
  out.assign(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(lead));
  std::size_t cars = getU16(queued.data() + lead);
  std::size_t padding = queued[lead + 2];
  std::size_t at = kQueuedScoringLead + padding;
  if (cars > static_cast<std::size_t>(kMaxRecordedVehicles) || at > queued.size()) return false;
  for (std::size_t car = 0; car < cars; ++car) {
    std::uint8_t* vehicle = gRecorder.writerVehicles[car];
    if (queued.size() - at < kNamesBytes + kKeptUnits * kUnitBytes) return false;
    std::memcpy(vehicle, queued.data() + at, kNamesBytes);
    at += kNamesBytes;
    for (int unit = 0; unit < kKeptUnits; ++unit) {
      std::memcpy(vehicle + kKeptUnit[unit].low, queued.data() + at, kHalfBytes);
      std::memcpy(vehicle + kKeptUnit[unit].high, queued.data() + at + kHalfBytes, kHalfBytes);
      at += kUnitBytes;
    }
    out.insert(out.end(), vehicle, vehicle + kRecordedVehicleBytes);
  }
  return at == queued.size();
}

// The writer's copy of the text of each page channel as last queued.
struct ChannelTexts {
  std::vector<std::uint8_t> text[kOtherChannelCode];
};

// A page channel's text from a kChannelWrite record into the writer's copy.
void keepChannelText(const std::vector<std::uint8_t>& payload, ChannelTexts& texts) {
  if (payload.size() < 2 || payload[0] >= kOtherChannelCode || payload.size() < 2u + payload[1]) return;
  texts.text[payload[0]].assign(payload.begin() + 2 + payload[1], payload.end());
}

// A queued difference back into the kChannelWrite record of the whole text.
bool expandChannelWrite(const std::vector<std::uint8_t>& queued, std::vector<std::uint8_t>& out, ChannelTexts& texts) {
  if (queued.size() < 2 || queued[0] >= kOtherChannelCode) return false;
  std::size_t head = 2u + queued[1];
  if (queued.size() < head + 4) return false;
  std::size_t prefix = getU16(queued.data() + head);
  std::size_t suffix = getU16(queued.data() + head + 2);
  const std::vector<std::uint8_t>& before = texts.text[queued[0]];
  if (prefix + suffix > before.size()) return false;
  out.assign(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(head));
  out.insert(out.end(), before.begin(), before.begin() + static_cast<std::ptrdiff_t>(prefix));
  out.insert(out.end(), queued.begin() + static_cast<std::ptrdiff_t>(head + 4), queued.end());
  out.insert(out.end(), before.end() - static_cast<std::ptrdiff_t>(suffix), before.end());
  texts.text[queued[0]].assign(out.begin() + static_cast<std::ptrdiff_t>(head), out.end());
  return true;
}

// The recorded session time of a scoring record, in seconds; a negative
// number when the record holds none.
float sessionTimeOf(const std::vector<std::uint8_t>& payload) {
  constexpr std::size_t at = kScoringPrefix + offsetof(HostScoring, sessionTime);
  if (payload.size() < at + 4 || (payload[kCallPrefix] & 1u)) return -1.0f;
  float seconds = 0.0f;
  std::memcpy(&seconds, payload.data() + at, sizeof seconds);
  return seconds == seconds ? seconds : -1.0f;  // NaN: none
}

void writerMain(void*) {
  Recorder& r = gRecorder;
  BlockEncoder encoder;
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> payload;
  BlockEncoder::appendFileHeader(out);
  int error = 0;
  gLoad = WriterLoad();
  gLoad.windowStart = platform::monotonicMicroseconds();
  std::uint64_t lastFlush = now();
  std::uint64_t lastRestart = lastFlush;
  // Since the last restart point: the recorded session time and the calls,
  // so that a damaged block costs a few seconds of the race at any pace.
  double sessionSinceRestart = 0.0;
  float lastSession = -1.0f;
  std::uint32_t callsSinceRestart = 0;
  std::uint64_t lastCallMicros = 0;
  bool writing = writeOut(out, error);
  bool packing = true;
  bool fullTold = false;
  std::string fullReason;
  std::vector<std::uint8_t> expanded;
  ChannelTexts channelTexts;
  auto finish = [&] {
    std::uint64_t began = platform::monotonicMicroseconds();
    packing = encoder.finishBlock(out);
    if (r.packDelayMilliseconds) platform::sleepMilliseconds(r.packDelayMilliseconds);
    std::uint64_t packed = platform::monotonicMicroseconds();
    gLoad.add(gLoad.packing, packed - began, packed);
    writing = packing && writeOut(out, error);
    lastFlush = now();
    // A full queue is told when it is seen, not once what it holds is
    // written: with a slow disk that may take minutes, or never come.
    if (writing && !fullTold && r.cause.load(std::memory_order_relaxed) == kQueueFull) {
      fullTold = true;
      fullReason = gLoad.whyFull();
      char line[768];
      std::snprintf(line, sizeof line, "%s: stopping early: %s; the records queued until then are being written",
                    r.path.c_str(), fullReason.c_str());
      tell(line, true, true);
    }
  };
  // The host's records come through here in order; what other threads read
  // comes wrapped in kOtherThread records and leaves the copies alone.
  auto add = [&](std::uint8_t type) {
    std::uint64_t began = platform::monotonicMicroseconds();
    // The queue is ours: a queued record that does not expand cannot happen.
    if (type == kQueuedScoring) {
      if (!expandScoring(payload, expanded)) return;
      payload.swap(expanded);
      type = kScoring;
    } else if (type == kQueuedChannelDiff) {
      if (!expandChannelWrite(payload, expanded, channelTexts)) return;
      payload.swap(expanded);
      type = kChannelWrite;
    } else if (type == kScoring) {
      keepVehicles(payload);
    } else if (type == kChannelWrite) {
      keepChannelText(payload, channelTexts);
    }
    // A restart point every few seconds of the race or of the wall clock,
    // every few thousand calls, and every few megabytes: a damaged block
    // costs at most the blocks up to the next one. The race's own rules
    // begin the restart point with a call, cutting the block before it short.
    bool callBegins = type == kCall || type == kScoring || type == kTelemetry;
    bool raceDue = false;
    if (callBegins) {
      if (payload.size() >= kCallPrefix) lastCallMicros = getU64(payload.data() + 1);
      if (type == kScoring) {
        float session = sessionTimeOf(payload);
        if (session >= 0.0f) {
          if (lastSession >= 0.0f && session >= lastSession) sessionSinceRestart += session - lastSession;
          else if (lastSession >= 0.0f) sessionSinceRestart = kRestartSessionSeconds;  // a new session
          lastSession = session;
        }
      }
      raceDue = sessionSinceRestart >= kRestartSessionSeconds || callsSinceRestart >= kRestartCalls;
      if (raceDue && encoder.pendingBytes()) {
        finish();
        if (!writing) return;
        began = platform::monotonicMicroseconds();  // finish() counted its own time
      }
      ++callsSinceRestart;
    }
    if (encoder.pendingBytes() == 0) {
      std::uint64_t at = now();
      if (raceDue || at - lastRestart >= kRestartMicroseconds || encoder.bytesSinceRestart() >= kRestartRawBytes) {
        encoder.restartNext();
        lastRestart = at;
        sessionSinceRestart = 0.0;
        callsSinceRestart = callBegins ? 1 : 0;
      }
    }
    clearUnread(type, payload);
    encoder.add(type, payload.data(), payload.size());
    ++r.records;
    std::uint64_t added = platform::monotonicMicroseconds();
    gLoad.add(gLoad.packing, added - began, added);
    if (encoder.pendingBytes() >= kBlockTargetSize) finish();
  };
  // At shut-down the queue is written until the deadline, and no longer.
  bool cutShort = false;
  auto pastDeadline = [&] {
    if (!cutShort && r.stopRequested.load(std::memory_order_acquire) &&
        platform::monotonicMicroseconds() >= r.deadlineMicros)
      cutShort = true;
    return cutShort;
  };
  while (writing) {
    bool stopping = r.stopRequested.load(std::memory_order_acquire);
    if (!r.held.load(std::memory_order_acquire) || stopping) {
      std::uint8_t type = 0;
      for (bool more = true; more && writing && !pastDeadline();) {
        // The host's records published so far, but first whatever the other
        // threads had read by then: a call that used a worker's reads comes
        // after them in the file, so a file cut anywhere holds the reads its
        // calls depended on.
        std::size_t upTo = r.ring.published();
        while (writing && !pastDeadline() && r.otherRing.pop(type, payload)) add(type);
        more = false;
        while (writing && !pastDeadline() && r.ring.popBefore(upTo, type, payload)) {
          add(type);
          more = true;
        }
      }
    }
    if (!writing) break;
    // The deadline cut nothing when the queue had been written by then.
    if (cutShort && r.ring.backlog() + r.otherRing.backlog() == 0) cutShort = false;
    int cause = r.cause.load(std::memory_order_relaxed);
    if (cause == kQueueFull && fullReason.empty()) fullReason = gLoad.whyFull();
    if (stopping || cause != kNoCause) {
      std::string why = cause == kQueueFull    ? fullReason
                        : cause == kTwoThreads ? "two threads called the plug-in at once"
                                               : r.stopReason;
      if (cutShort) {
        std::size_t left = r.ring.backlog() + r.otherRing.backlog();
        char text[320];
        std::snprintf(text, sizeof text,
                      "the shut-down did not wait longer than %.1f s for the disk: what was queued after %.1f s of "
                      "the recording (%.1f MiB) is not in the file",
                      r.shutdownMilliseconds / 1000.0, static_cast<double>(lastCallMicros) / 1e6,
                      static_cast<double>(left) / (1024.0 * 1024.0));
        why = cause == kNoCause ? std::string(text) : why + "; " + text;
      }
      r.reason = why;
      payload.assign(why.begin(), why.end());
      add(kEnd);
      if (writing) finish();
      if (cause != kNoCause || cutShort)
        r.reason = "stopped early: " + why + (cutShort ? "" : "; the recording ends there");
      break;
    }
    std::uint64_t at = now();
    if (encoder.pendingBytes() && at - lastFlush >= r.flushMilliseconds * 1000ull) {
      finish();
      continue;
    }
    platform::sleepMilliseconds(2);
  }
  bool early = r.cause.load(std::memory_order_relaxed) != kNoCause || cutShort;
  if (!writing) {
    // A full disk or a failed write: the recording ends, the plug-in goes on.
    gCapturing.store(false, std::memory_order_relaxed);
    r.failed = true;
    early = true;
    r.reason = "stopped early: " + (packing ? writeFailure(error) : std::string("no memory to pack the records")) +
               "; the recording ends at its last whole block";
  }
  if (std::fclose(r.file) != 0 && !r.failed) {
    r.failed = early = true;
    r.reason = "stopped early: " + writeFailure(errno) + " as the file was closed; its last block may be cut";
  }
  r.file = nullptr;
  char line[1024];
  std::snprintf(line, sizeof line, "%s: %s (%llu records, %llu bytes)", r.path.c_str(), r.reason.c_str(),
                static_cast<unsigned long long>(r.records), static_cast<unsigned long long>(r.bytes));
  tell(line, early, true);
  r.writerDone.store(true, std::memory_order_release);
}

bool makeFolders(const std::string& folder) {
  // Each level of a relative host-form path, so a missing "Recordings" is made.
  for (std::size_t at = folder.find('\\'); at != std::string::npos; at = folder.find('\\', at + 1)) {
    std::string level = folder.substr(0, at);
    if (level.empty() || level == ".") continue;
    platform::makeFolder(level.c_str());
  }
  return platform::makeFolder(folder.c_str());
}

}  // namespace

bool startRecording(const char* folder, const RecorderOptions& options) {
  Recorder& r = gRecorder;
  if (r.writer || !folder) return false;
  if (!r.writerDone.load(std::memory_order_acquire)) {
    // The last recording's writer, which a shut-down stopped waiting for,
    // still closes its file: it keeps the queue and the recorder's state.
    logLine(folder, "the last recording's writer is still closing its file (a slow disk); recording is off for this run");
    return false;
  }
  r.folder = folder;
  r.notice.clear();
  r.noticePending = r.noticeUntold = false;
  if (!makeFolders(r.folder)) {
    tell(std::string("cannot make the folder ") + r.folder + ": " + std::strerror(errno) +
             "; recording is off for this run",
         true, false);
    return false;
  }
  // Named from the local start time; Windows file names hold no ':'.
  platform::LocalTime t = platform::localTime();
  char name[64];
  for (int attempt = 0; attempt < 100 && !r.file; ++attempt) {
    if (attempt == 0)
      std::snprintf(name, sizeof name, "%04d-%02d-%02d_%02d-%02d-%02d.vrec", t.year, t.month, t.day, t.hour, t.minute,
                    t.second);
    else
      std::snprintf(name, sizeof name, "%04d-%02d-%02d_%02d-%02d-%02d_%d.vrec", t.year, t.month, t.day, t.hour,
                    t.minute, t.second, attempt + 1);
    r.path = r.folder + "\\" + name;
    if (std::FILE* existing = inputs::openFileUnrecorded(r.path.c_str(), "rb")) {
      std::fclose(existing);
      continue;
    }
    errno = 0;
    r.file = inputs::openFileUnrecorded(r.path.c_str(), "wb");
  }
  if (!r.file) {
    tell("cannot create a recording file in " + r.folder + ": " +
             (errno == EROFS ? std::string("the folder is read-only") : std::string(std::strerror(errno))) +
             "; recording is off for this run",
         true, false);
    r.path.clear();
    return false;
  }
  try {
    r.ring.reset(options.queueBytes);
    r.otherRing.reset(options.queueBytes / 4);
  } catch (...) {
    std::fclose(r.file);
    r.file = nullptr;
    tell("no memory for the recording queue: recording is off for this run", true, false);
    return false;
  }
  r.cause.store(kNoCause);
  r.stopRequested.store(false);
  r.held.store(options.holdWriter);
  r.reason = "ended";
  r.stopReason = "ended at shut-down";
  r.records = r.bytes = 0;
  std::memset(r.channelMarks, 0, sizeof r.channelMarks);
  std::memset(r.writerVehicles, 0, sizeof r.writerVehicles);
  r.failed = false;
  r.flushMilliseconds = options.flushMilliseconds;
  r.shutdownMilliseconds = options.shutdownMilliseconds;
  r.writeDelayMilliseconds = options.writeDelayMilliseconds;
  r.packDelayMilliseconds = options.packDelayMilliseconds;
  r.clock = options.clock ? options.clock : gDefaultClock;
  r.startMicros = now();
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
  push(kBegin, begin, static_cast<std::size_t>(size > 0 ? size : 0));
  r.writerDone.store(false, std::memory_order_release);
  r.writer = platform::startThread(writerMain, nullptr);
  if (!r.writer) {
    r.writerDone.store(true, std::memory_order_release);
    gCapturing.store(false);
    gWatchingWrites.store(gObserver != nullptr);
    std::fclose(r.file);
    r.file = nullptr;
    tell("cannot start the recording thread: recording is off for this run", true, false);
    return false;
  }
  return true;
}

void stopRecording(const char* reason) {
  Recorder& r = gRecorder;
  if (!r.writer) return;
  gCapturing.store(false);
  if (reason) r.stopReason = reason;
  // The writer drains the queue for three quarters of the wait and closes
  // the file in the rest; the host's exit is never held longer.
  std::uint64_t began = platform::monotonicMicroseconds();
  std::uint64_t wait = r.shutdownMilliseconds * 1000ull;
  r.deadlineMicros = began + wait * 3 / 4;
  r.stopRequested.store(true, std::memory_order_release);
  while (!r.writerDone.load(std::memory_order_acquire) && platform::monotonicMicroseconds() - began < wait)
    platform::sleepMilliseconds(1);
  gWatchingWrites.store(gObserver != nullptr);
  if (r.writerDone.load(std::memory_order_acquire)) {
    platform::joinThread(r.writer);
    r.writer = nullptr;
    r.ring.reset(0);
    r.otherRing.reset(0);
    return;
  }
  // Still inside a write to a disk that does not answer: it closes the file
  // by itself when the write returns, and the queue stays its own until then.
  platform::detachThread(r.writer);
  r.writer = nullptr;
  char line[768];
  std::snprintf(line, sizeof line,
                "%s: stopped at shut-down while the disk held a write for more than %.1f s; the recording closes when "
                "the disk lets it, or ends at its last whole block",
                r.path.c_str(), r.shutdownMilliseconds / 1000.0);
  bool logged = logLine(r.folder, line);
  plugin_log::appendLine(std::string("recording: ") + line + (logged ? "" : " (Recording.log cannot be written)"));
}

bool writerIdle() { return gRecorder.writerDone.load(std::memory_order_acquire); }

bool recordingRunning() { return gRecorder.writer != nullptr; }
std::string untoldNotice() {
  if (gRecorder.writer || !gRecorder.writerDone.load(std::memory_order_acquire)) return std::string();
  tellPluginLog();
  return gRecorder.noticeUntold ? gRecorder.notice : std::string();
}
int backlogPerMille() {
  if (!gRecorder.writer || !capturing()) return -1;
  std::size_t capacity = gRecorder.ring.capacity();
  return capacity ? static_cast<int>(gRecorder.ring.backlog() * 1000 / capacity) : -1;
}
std::string recordingPath() { return gRecorder.path; }
void setDefaultClock(std::uint64_t (*clock)()) { gDefaultClock = clock; }
void releaseWriter() { gRecorder.held.store(false, std::memory_order_release); }

// ---- notes from the callbacks and the platform layer

RECORDING_CALLBACK_PATH void noteCall(std::uint8_t operation) {
  std::uint8_t record[kCallPrefix];
  callPrefix(record, operation);
  push(kCall, record, sizeof record);
}

RECORDING_CALLBACK_PATH void noteUpdateHardware(float frameSeconds) {
  std::uint8_t record[kCallPrefix + 4];
  callPrefix(record, kOpUpdateHardware);
  std::memcpy(record + kCallPrefix, &frameSeconds, 4);
  push(kCall, record, sizeof record);
}

void noteHardwareQuery(const char* controlName, const float* value) {
  std::uint8_t record[kCallPrefix + 5];
  callPrefix(record, kOpCheckHardware);
  record[kCallPrefix] = static_cast<std::uint8_t>((controlName ? 0 : 1) | (value ? 0 : 2));
  float in = value ? *value : 0.0f;
  std::memcpy(record + kCallPrefix + 1, &in, 4);
  std::size_t nameLength = controlName ? text::boundedLength(controlName, 255) : 0;
  RecordRing::Part parts[2] = {{record, sizeof record}, {controlName, nameLength}};
  push(kCall, parts, 2);
}

namespace {

// Where the queue wraps (or another thread is inside a note): the whole
// scoring record, part by part.
RECORDING_SELDOM_PATH void noteWholeScoring(const std::uint8_t* record, const HostScoring* scoring, int cars) {
  RecordRing::Part parts[2 + kMaxRecordedVehicles];
  parts[0] = {record, kScoringPrefix};
  parts[1] = {scoring, kRecordedScoringHeadBytes};
  for (int car = 0; car < cars; ++car) {
    const std::uint8_t* from = reinterpret_cast<const std::uint8_t*>(&scoring->vehicles[car]);
    parts[2 + car] = {from, kRecordedVehicleBytes};
  }
  push(kScoring, parts, 2 + cars);
}

}  // namespace

RECORDING_CALLBACK_PATH void noteScoring(const HostScoring* scoring) {
  warmNotes();
  std::uint8_t record[kScoringPrefix];
  callPrefix(record, kOpUpdateScoring);
  putU16(record + kCallPrefix + 1, static_cast<std::uint16_t>(kRecordedScoringHeadBytes));
  putU16(record + kCallPrefix + 3, static_cast<std::uint16_t>(kRecordedVehicleBytes));
  if (!scoring) {
    record[kCallPrefix] = 1;
    push(kScoring, record, sizeof record);
    return;
  }
  int cars = 0;
  if (!scoring->vehicles) {
    record[kCallPrefix] = 2;
  } else {
    record[kCallPrefix] = 0;
    cars = scoring->vehicleCount < 0 ? 0 : scoring->vehicleCount;
    if (cars > kMaxRecordedVehicles) cars = kMaxRecordedVehicles;
  }
  Recorder& r = gRecorder;
  // The common case: one piece of the queue, and one pass over the vehicles.
  // This thread is the host's (callPrefix made it so).
  if (!r.producing.test_and_set(std::memory_order_acquire)) {
    std::size_t most = kQueuedScoringLead + kCacheLine +
                       static_cast<std::size_t>(cars) * (kNamesBytes + kKeptUnits * kUnitBytes);
    std::uint8_t* begin = capturing() ? r.ring.claim(kQueuedScoring, most) : nullptr;
    if (begin) {
      std::memcpy(begin, record, sizeof record);
      std::memcpy(begin + sizeof record, scoring, kRecordedScoringHeadBytes);
      std::uint8_t* at = begin + kQueuedScoringLead;
      std::size_t padding = (kCacheLine - (reinterpret_cast<std::uintptr_t>(at) & (kCacheLine - 1))) & (kCacheLine - 1);
      putU16(begin + kQueuedScoringLead - 3, static_cast<std::uint16_t>(cars));
      begin[kQueuedScoringLead - 1] = static_cast<std::uint8_t>(padding);
      at += padding;
      for (int car = 0; car < cars; ++car) {
        const std::uint8_t* from = reinterpret_cast<const std::uint8_t*>(&scoring->vehicles[car]);
        for (std::size_t unit = 0; unit < kNameUnits; ++unit) {
          streamUnit(at, loadUnit(from + unit * kUnitBytes));
          at += kUnitBytes;
        }
        for (int unit = 0; unit < kKeptUnits; ++unit) {
          const KeptUnit& kept = kKeptUnit[unit];
          streamUnit(at, kept.high == kept.low + kHalfBytes ? loadUnit(from + kept.low)
                                                            : loadHalves(from + kept.low, from + kept.high));
          at += kUnitBytes;
        }
      }
      r.ring.publish(static_cast<std::size_t>(at - begin));
    }
    r.producing.clear(std::memory_order_release);
    if (begin) return;
  }
  noteWholeScoring(record, scoring, cars);
}

RECORDING_CALLBACK_PATH void noteTelemetry(const HostTelemetry* telemetry) {
  warmNotes();
  std::uint8_t record[kCallPrefix + 1];
  callPrefix(record, kOpUpdateTelemetry);
  record[kCallPrefix] = telemetry ? 0 : 1;
  RecordRing::Part parts[2] = {{record, sizeof record}, {telemetry, telemetry ? kTelemetryBytes : 0}};
  push(kTelemetry, parts, 2);
}

RECORDING_CALLBACK_PATH void noteCallEnd(std::uint8_t operation, bool answer, float value) {
  std::uint8_t record[6];
  record[0] = operation;
  record[1] = answer ? 1 : 0;
  std::memcpy(record + 2, &value, 4);
  push(kCallEnd, record, sizeof record);
}

RECORDING_CALLBACK_PATH void noteTick(std::uint32_t ms) {
  std::uint8_t record[4];
  putU32(record, ms);
  push(kTick, record, sizeof record);
}

RECORDING_CALLBACK_PATH void noteKeyState(int virtualKey, short state) {
  std::uint8_t record[6];
  putU32(record, static_cast<std::uint32_t>(virtualKey));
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
  record[0] = static_cast<std::uint8_t>((pattern ? 1 : 0) | (found ? 2 : 0) | (found && found->isFolder ? 4 : 0));
  std::size_t patternLength = pattern ? text::boundedLength(pattern, 0xFFFF) : 0;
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
  if (!opened || std::strchr(mode, 'r') == nullptr || std::strchr(mode, '+') != nullptr) return;
  // The file's bytes as they are on disk, so a replay lays out the same file.
  std::FILE* copy = inputs::openFileUnrecorded(path, "rb");
  if (!copy) return;
  std::uint8_t chunk[4096];
  std::size_t got;
  while (capturing() && (got = std::fread(chunk, 1, sizeof chunk, copy)) > 0) push(kFileData, chunk, got);
  std::fclose(copy);
}

void noteCommandsTaken(const std::uint32_t* words, int count) {
  std::uint8_t record[4 * 32];
  if (count < 0) count = 0;
  if (count > 32) count = 32;
  for (int i = 0; i < count; ++i) putU32(record + 4 * i, words[i]);
  push(kCommandsTaken, record, static_cast<std::size_t>(4 * count));
}

namespace {

// The notes' code: the hot ones sit together (code_placement.h), so the span
// from the lowest to the highest holds them, with the last one's length.
constexpr std::size_t kLastNoteBytes = 2048;
constexpr std::size_t kMostWarmedBytes = 8192;  // more: the notes are not together, and nothing is warmed

template <typename Function>
std::uintptr_t codeAddress(Function* function) {
  return reinterpret_cast<std::uintptr_t>(function);
}

RECORDING_HINTS_PATH void warmNotes() {
  const std::uintptr_t notes[] = {codeAddress(&noteScoring),        codeAddress(&noteTelemetry),
                                  codeAddress(&noteCallEnd),        codeAddress(&noteChannelWrite),
                                  codeAddress(&noteFieldFeedWrite), codeAddress(&noteTick),
                                  codeAddress(&noteKeyState),
                                  codeAddress(static_cast<void (*)(std::uint8_t, const RecordRing::Part*, int)>(&push))};
  std::uintptr_t low = notes[0], high = notes[0];
  for (std::uintptr_t at : notes) {
    low = at < low ? at : low;
    high = at > high ? at : high;
  }
  high += kLastNoteBytes;
  if (high - low <= kMostWarmedBytes) {
    for (std::uintptr_t line = low & ~(kCacheLine - 1); line < high; line += kCacheLine)
      __builtin_prefetch(reinterpret_cast<const void*>(line));
  }
  __builtin_prefetch(&gRecorder.producing, 1);
  gRecorder.ring.warmProducerSide();
}

}  // namespace

ChannelTag channelTag(const char* segmentName) {
  ChannelTag tag;
  if (!segmentName) return tag;
  tag.segmentName = segmentName;
  tag.nameLength = static_cast<std::uint8_t>(text::boundedLength(segmentName, 255));
  tag.code = channelCode(std::string_view(segmentName, tag.nameLength));
  return tag;
}

RECORDING_CALLBACK_PATH std::uint64_t noteChannelWrite(const ChannelTag& channel, const char* text, std::size_t length,
                                                       const char* previous, std::size_t previousLength,
                                                       std::uint64_t previousMark) {
  if (!text) length = 0;
  if (gObserver) gObserver(gObserverContext, channel.segmentName, text ? text : "", static_cast<unsigned>(length));
  if (!capturing()) return 0;
  Recorder& r = gRecorder;
  std::uint8_t record[2] = {channel.code, channel.nameLength};
  // Only the host's thread keeps a page channel's marks: its records are the
  // ones the writer takes in order.
  bool page = channel.code < kOtherChannelCode &&
              platform::currentThreadId() == r.hostThread.load(std::memory_order_relaxed);
  if (page && previous && previousMark != 0 && previousMark == r.channelMarks[channel.code] &&
      length <= kMostDiffedText && previousLength <= kMostDiffedText) {
    // The channel's text before this write is the one queued last for it:
    // queue the bytes between the part both begin with and the part both end with.
    std::size_t shorter = length < previousLength ? length : previousLength;
    std::size_t prefix = commonPrefixLength(text, previous, shorter);
    std::size_t suffix = commonSuffixLength(text + length, previous + previousLength, shorter - prefix);
    std::uint8_t span[4];
    putU16(span, static_cast<std::uint16_t>(prefix));
    putU16(span + 2, static_cast<std::uint16_t>(suffix));
    RecordRing::Part parts[4] = {{record, sizeof record},
                                 {channel.segmentName, channel.nameLength},
                                 {span, sizeof span},
                                 {text + prefix, length - prefix - suffix}};
    push(kQueuedChannelDiff, parts, 4);
  } else {
    RecordRing::Part parts[3] = {{record, sizeof record}, {channel.segmentName, channel.nameLength}, {text, length}};
    push(kChannelWrite, parts, 3);
  }
  if (!page || !capturing()) return 0;
  r.channelMarks[channel.code] = ++r.lastMark;
  return r.lastMark;
}

RECORDING_CALLBACK_PATH void noteFieldFeedWrite(const ChannelTag& channel, const std::uint8_t* snapshot,
                                                std::size_t bytes, std::uint32_t cars, std::uint32_t updateCount) {
  std::uint8_t summary[kFeedSummaryBytes];
  putFeedSummary(summary, static_cast<std::uint32_t>(bytes), cars, updateCount, feedSnapshotDigest(snapshot, bytes));
  noteChannelWrite(channel, reinterpret_cast<const char*>(summary), sizeof summary);
}

void setWriteObserver(WriteObserver observer, void* context) {
  gObserver = observer;
  gObserverContext = context;
  gWatchingWrites.store(observer != nullptr || recordingRunning());
}

}  // namespace recording

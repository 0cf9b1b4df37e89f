// Typed records of every text the plug-in writes into its segments, and one
// parse function per kind (docs/pages.md describes the texts).
//
// A segment carries no length: a shorter text leaves the tail of a longer one
// behind it, and a read may catch a text half-written over an older one. Each
// parse function therefore finds the end of its text from the grammar (fixed
// field counts, the row counts of the lists) and answers the number of bytes
// the text takes, or kRejected when the bytes are not a complete text of its
// kind (half-written, garbled, another kind). Nothing after the end is read
// beyond what the grammar needs to tell where the text stops.
//
// Records point into the parsed bytes (std::string_view): they stay valid as
// long as those bytes do. Texts are Windows-1252 as written; decodeWindows1252
// turns them into UTF-8. No function throws, touches I/O or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace page_parser {

// Answered by every parse function for a text it does not accept.
constexpr std::size_t kRejected = 0;

// How much a parse function asks of a text beyond its grammar.
enum class Checks {
  // A read that may have caught the plug-in in the middle of a write: besides
  // the grammar, the invariants between fields that a text completed by an
  // older text's bytes breaks (sectors that add up to the lap, gaps that
  // follow from the best laps, the two telemetry lines agreeing, laps to go
  // matching the leader's laps, nothing but a tail or the end after a race
  // page). A text that breaks one is turned away.
  Full,
  // A text read byte for byte the same twice in a row, so no write was in
  // progress: the grammar alone, as the plug-in wrote it.
  GrammarOnly,
};

// The plug-in's "no time": 400000.0 s printed in ms where best laps are printed directly.
constexpr long long kNoTimeMs = 400000000;

// A sign-and-time pair ("+;133;"). `ms` is absent for the placeholders.
struct SignedTime {
  enum class Form {
    Time,         // a real time or gap
    Missing,      // "+;0;": nothing to compare
    NoTime,       // the time is the "no time" 400000000
    NotRun,       // "+;00;": a sector not yet run this lap (live tower)
    NoLiveSplit,  // "+;000;": a car without live splits (live tower)
  };
  char sign = '+';
  std::optional<long long> ms;
  Form form = Form::Missing;
};

// ---- Race page -------------------------------------------------------------

struct Interval {
  bool present = false;  // false for the all-placeholder block "NS;+;NS;NS;"
  std::optional<std::string_view> driver;
  char trend = '+';
  std::optional<long long> gapMs;
  std::optional<long long> previousGapMs;  // absent for "NS" and the "not yet" 0
};

struct FastestLap {
  bool present = false;  // false for "|FLAP;NS;NS;0;0;"
  std::string_view driver;
  std::string_view team;
  long long timeMs = 0;
  int laps = 0;
};

struct PitStop {
  int phase = 0;  // 0 none, 1 pit lane, 2 standing, 3 leaving
  long long standingMs = 0;
};

struct LapComparison {
  bool present = false;  // false for the all-"NS" form
  int leaderLaps = 0;
  std::optional<std::string_view> backDriver;
  std::optional<long long> backLapsMs[3];
  std::optional<std::string_view> frontDriver;
  std::optional<long long> differencesMs[3];
};

struct Winner {
  std::string_view driver;
  std::string_view team;
  long long raceTimeMs = 0;
  double distanceKm = 0;
  double averageSpeedKmh = 0;
};

struct LapChartRow {
  int row = 0;
  std::string_view code;
  long long lastLapMs = 0;
  long long bestLapMs = 0;
  long long intervalMs = 0;
  long long gapMs = 0;
};

struct LapChart {
  int count = 0;
  int leaderLaps = 0;
  std::vector<LapChartRow> rows;
};

enum class CaptionKind { Standings, Finish, Qualifying, LastLap, Fastest, SpeedTrap, Pit, Other };
enum class SpeedTrapLine { None, Finish, Sector1, Sector2 };

struct CaptionRow {
  int position = 0;
  std::string_view positionText;  // as sent: the finishing order pads it to two digits
  std::string_view driver;
  std::string_view vehicle;
  char letter = 'S';
  int pitStops = 0;
  std::string_view value;
  std::optional<long long> gapMs;      // the value when it is a whole number of ms
  std::optional<long long> lapTimeMs;  // the value as a lap text ("01.25.056"), absent for "--.--.---"
  std::optional<double> speedKmh;      // the value as a speed ("186.1")
};

struct Caption {
  bool extended = false;  // "|CX;" with a title, else "|CR;"
  CaptionKind kind = CaptionKind::Standings;
  std::string_view title;
  int count = 0;
  int leaderLaps = 0;
  SpeedTrapLine speedTrapLine = SpeedTrapLine::None;
  std::vector<CaptionRow> rows;
};

struct RacePage {
  std::string_view progress;
  std::optional<int> lapsToGo;
  std::optional<int> raceLaps;
  std::optional<std::string_view> timeLeft;  // a timed race's session clock
  int place = 0;
  int slot = 0;
  std::string_view driver;
  std::string_view team;
  long long lapClockMs = 0;
  int sector = 0;
  SignedTime split;
  Interval ahead;
  Interval behind;
  int redLights = 0;
  int lightFrame = 0;
  FastestLap fastestLap;
  PitStop pit;
  LapComparison lapComparison;
  std::optional<Winner> winner;
  std::optional<Caption> caption;
  std::optional<LapChart> lapChart;
};

// ---- Focus page, towers ------------------------------------------------------

struct FocusListRow {
  int place = 0;
  std::string_view code;
  bool fresh = false;
  std::optional<long long> bestLapMs;  // absent for the "no time"
  long long gapMs = 0;
};

// The focus page; its list has no row for a place without a record.
struct FocusPage {
  std::string_view timeLeft;
  char flag = 'K';  // K green, Y yellow ahead, I start countdown, S full-course yellow
  int place = 0;
  int slot = 0;
  std::string_view driver;
  std::string_view team;
  int sector = 0;
  std::string_view reference;  // without the record mark
  bool referenceIsRecord = false;
  long long lapClockMs = 0;
  std::optional<long long> referenceNextMs;  // absent when sent as 0
  std::optional<long long> ownLastMs;        // absent when sent as 0
  SignedTime againstReference;
  SignedTime againstOwnBest;
  double referenceSpeedNextKmh = 0;
  double referenceSpeedLastKmh = 0;
  double ownSpeedKmh = 0;
  int listCount = 0;
  std::vector<FocusListRow> list;
};

struct TowerRow {
  bool onTrack = false;
  int place = 0;
  std::string_view driver;  // without the record mark
  bool isRecord = false;
  std::optional<long long> bestLapMs;  // absent for 0 and the "no time"
  long long gapMs = 0;                 // best-lap gap (best laps) or signed gap (live timing), as sent
  SignedTime sectors[3];
  int laps = 0;
  long long topSpeedKmh = 0;
};

struct Tower {
  bool live = false;  // "TL" live timing, else "TB" best laps
  int count = 0;      // as sent: places without a row make `rows` fewer
  double trackTempC = 0;
  double airTempC = 0;
  std::string_view timeLeft;
  std::vector<TowerRow> rows;
};

// ---- Telemetry -----------------------------------------------------------------

// The strip line's values: what only the strip carries. Absent as a whole
// when the strip cannot be read (it is meant for direct display).
struct TelemetryStrip {
  int throttlePct = 0;
  int brakePct = 0;
  int gear = 0;
  double lateralG = 0;
  double longitudinalG = 0;
  int damage[8] = {};
};

struct TelemetryPage {
  char status = 'Y';  // 'Y' or 'G' as sent
  std::string_view strip;
  std::optional<TelemetryStrip> stripValues;
  double speedKmh = 0;
  long long rpm = 0;
  long long rpmLimit = 0;
  long long waterC = 0;
  long long oilC = 0;
  double fuelL = 0;
  double fuelLaps = 0;
};

// ---- Debug channel ---------------------------------------------------------------

struct HeaderLine {
  std::string_view style;  // with any line end cut off
  std::string_view mod;
  std::string_view holderField;  // as sent: "*Ines Calder", "*", "I"
  std::string_view recordFile;
  long long loads = 0;
  long long recordLapMs = 0;  // the seconds × 1000, rounded
  long long recordBestMs = 0;
  bool keptDrivers = false;  // MANT=1
  std::size_t headerLength = 0;  // where the header ends (an appended focus page starts there)
};

// ---- Parse functions ---------------------------------------------------------------
// Each answers the length of the text it accepted at the start of `text`, or
// kRejected; `out` is filled only when the text is accepted.

std::size_t parseBlank(std::string_view text);      // "B;"
std::size_t parseNothing(std::string_view text);    // "N;"
std::size_t parseSeek(std::string_view text);       // "BS;"
std::size_t parseRacePage(std::string_view text, RacePage& out, Checks checks = Checks::Full);
std::size_t parseFocusPage(std::string_view text, FocusPage& out,
                           Checks checks = Checks::Full);  // "Q;" with its "CQ" list
std::size_t parseTower(std::string_view text, Tower& out, Checks checks = Checks::Full);  // "TB;" and "TL;"
std::size_t parseTelemetryPage(std::string_view text, TelemetryPage& out, Checks checks = Checks::Full);
// The header line alone; an appended focus page is the caller's to judge
// (see parseDebugText).
std::size_t parseHeaderLine(std::string_view text, HeaderLine& out);

// The race page's records, each from its opening "|" on.
std::size_t parseFastestLap(std::string_view text, FastestLap& out);
std::size_t parsePitStop(std::string_view text, PitStop& out);
std::size_t parseLapComparison(std::string_view text, LapComparison& out);
std::size_t parseWinner(std::string_view text, Winner& out);
std::size_t parseLapChart(std::string_view text, LapChart& out);
std::size_t parseCaption(std::string_view text, Caption& out, Checks checks = Checks::Full);

// ---- Channels ------------------------------------------------------------------------
// What a segment holds, by its opening.

struct ScoreText {
  enum class Kind { Rejected, Blank, Race, Focus, Tower };
  Kind kind = Kind::Rejected;
  std::size_t length = 0;
  RacePage race;
  FocusPage focus;
  Tower tower;
};
ScoreText parseScoreText(std::string_view segment, Checks checks = Checks::Full);

struct TelemetryText {
  enum class Kind { Rejected, Telemetry, Nothing, Seek };
  Kind kind = Kind::Rejected;
  std::size_t length = 0;
  TelemetryPage page;
};
TelemetryText parseTelemetryText(std::string_view segment, Checks checks = Checks::Full);

// The header line, and the focus page appended to it when that page is the
// one now on the score channel (`scoreText`: the score channel's text, cut
// at its end); any other text after the header is left over from an earlier
// write and not part of it.
struct DebugText {
  bool ok = false;
  std::size_t length = 0;
  HeaderLine header;
  std::optional<FocusPage> focus;
};
DebugText parseDebugText(std::string_view segment, std::string_view scoreText);

// ---- Text ------------------------------------------------------------------------------

// Windows-1252 to UTF-8, every byte: 0x80-0x9F per Windows-1252, its five
// undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) to the C1 control code points
// of the same value, as browsers decode them.
std::string decodeWindows1252(std::string_view bytes);
// Appends the decoded text to `out` (no allocation beyond its growth).
void appendWindows1252(std::string& out, std::string_view bytes);

// A lap text "01.25.056" in ms; absent for "--.--.---" and anything else.
std::optional<long long> lapTextMs(std::string_view text);

}  // namespace page_parser

// The page viewer: opens the plug-in's three shared-memory segments by name,
// as a display program does, and shows the score, telemetry and debug texts
// whenever they change, one record a line with aligned fields. In a terminal
// it is a live view; otherwise it writes a plain transcript of every change.
// With --field it shows the field feed instead: the session and every car.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "page_parser/field_feed.h"
#include "platform/segment_reader.h"
#include "tools/sim_host/segment_reader.h"
#include "tools/viewer/field_lines.h"
#include "tools/viewer/page_layout.h"
#include "tools/viewer/terminal_text.h"
#include "wire/channels.h"

namespace {

// A volatile sig_atomic_t is what a signal handler may portably write. Both viewing loops test it
// once a turn, so stopping takes effect after the current turn and its sleep.
volatile sig_atomic_t stopRequested = 0;

// Only sets the flag; restoring the terminal and printing the last texts is left to ordinary code
// after the loops, because stdio is not allowed in a handler.
void requestStop(int) { stopRequested = 1; }

// Opens the file anew on each call, so a rewritten progress line is picked up. A missing path, an
// unreadable file and an empty file all give empty text, which the views show as "waiting" or
// leave out.
std::string readStatus(const std::string& path) {
  if (path.empty()) return std::string();
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return std::string();
  char line[512] = {};
  // fgets fails on an empty file, and the buffer's content must not be relied on after a read
  // error, so it is made an empty string.
  if (!std::fgets(line, sizeof line, file)) line[0] = '\0';
  std::fclose(file);
  std::size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
  return line;
}

std::string leftOverNote(std::size_t bytes) {
  return "  (then " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
         " left over from an earlier, longer text)";
}

// The readable lines of one channel's text. `scoreText` tells an appended
// focus page on the debug channel from one left over from an earlier write.
std::vector<std::string> describe(int channel, const std::string& text, const std::string& scoreText, bool full) {
  std::vector<std::string> lines;
  // Only this many bytes belong to the latest write; for a text the parser rejects it is the whole
  // size, and then no left-over note appears.
  std::size_t length =
      page_layout::textLength(static_cast<velmora::wire::Channel>(channel), text, scoreText);
  std::string current = text.substr(0, length);
  if (channel == segments::kDebug) {
    std::string header, page;
    page_layout::splitHeader(current, header, page);
    // Header and page are split and rendered apart, so the fields of one do not widen the columns
    // of the other.
    for (const std::string& line : page_layout::render(page_layout::split(header))) lines.push_back(line);
    if (!page.empty() && !full) {
      lines.push_back("  + the focus page, appended (as on the score channel)");
    } else if (!page.empty()) {
      lines.push_back("  + the focus page, appended:");
      for (const std::string& line : page_layout::render(page_layout::split(page))) lines.push_back(line);
    }
  } else {
    lines = page_layout::render(page_layout::split(current));
  }
  // The count is taken against the untrimmed text: 300 bytes read with a page of 220 gives a note
  // of 80 bytes.
  if (length < text.size()) lines.push_back(leftOverNote(text.size() - length));
  // Aligned on the Windows-1252 bytes (one character each), then shown in UTF-8.
  for (std::string& line : lines) line = terminal_text::fromWindows1252(line);
  return lines;
}

struct Screen {
  int rows = 50;
  int columns = 160;
  void measure() {
    winsize size{};
    // A failed call or a height of zero keeps the previous size, at first 50 by 160. Measuring
    // before each draw makes a resized window count from the next frame on.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
      rows = size.ws_row;
      columns = size.ws_col;
    }
  }
};

// Builds the whole frame in memory and writes it in one go, so a half-drawn screen is less likely
// to be seen. Both arrays need one entry for each channel, indexed by channel number.
void drawLive(const std::string texts[], const long changes[], const std::string& status, const std::string& url,
              Screen& screen) {
  screen.measure();
  std::vector<std::string> lines;
  lines.push_back("Velmora TV page viewer - the three segments as a display program reads them (Ctrl-C quits)");
  // The graphics' address first, so that a narrow terminal still shows it.
  std::string line = url.empty() ? std::string() : "graphics: " + url + "  ";
  lines.push_back(terminal_text::shown(line + (status.empty() ? "host: (waiting)" : "host: " + status)));
  for (int channel = 0; channel < segments::kChannelCount; ++channel) {
    std::string title = std::string("-- ") + segments::channelLabel(channel) + " " + segments::segmentName(channel);
    if (!texts[channel].empty()) title += std::string(": ") + page_layout::kindName(texts[channel]);
    title += "  (" + std::to_string(changes[channel]) + " changes) ";
    // Filled with dashes only when shorter than the screen, because resize would otherwise cut the
    // title; longer ones are left to fit() below.
    if (static_cast<int>(title.size()) < screen.columns) title.resize(static_cast<std::size_t>(screen.columns), '-');
    lines.push_back(title);
    if (texts[channel].empty()) {
      lines.push_back("  (nothing yet)");
      continue;
    }
    // The short form is asked for, since an appended focus page on the debug channel is the one
    // already drawn under the score channel.
    for (const std::string& line : describe(channel, texts[channel], texts[segments::kScore], false))
      lines.push_back(line);
  }
  // The cursor goes home and the old frame is overwritten in place; the erase codes after each
  // line and at the end remove what a longer earlier frame left behind. Clearing the screen first
  // would flicker.
  std::string frame = "\x1b[H";
  int shown = 0;
  for (std::string& line : lines) {
    // The bottom row stays free, because a line feed there would scroll the frame: with 50 rows at
    // most 49 lines are drawn.
    if (shown + 1 >= screen.rows) break;
    frame += terminal_text::fit(line, static_cast<std::size_t>(screen.columns)) + "\x1b[K\n";
    ++shown;
  }
  frame += "\x1b[J";
  std::fwrite(frame.data(), 1, frame.size(), stdout);
  std::fflush(stdout);
}

// Writes one change as a block with any appended page in full. It does not flush; the caller does
// so after going through the channels.
void printChange(int channel, const std::string& text, const std::string& scoreText, const std::string& status) {
  std::string block = std::string("=== ") + segments::channelLabel(channel) + ": " + page_layout::kindName(text);
  if (!status.empty()) block += "   [" + status + "]";
  block += "\n";
  for (const std::string& line : describe(channel, text, scoreText, true)) block += line + "\n";
  std::fwrite(block.data(), 1, block.size(), stdout);
}

void usage(const char* program) {
  std::string names;
  for (const velmora::wire::Segment& segment : velmora::wire::kSegments)
    names += std::string(names.empty() ? "" : ", ") + segment.name;
  // Goes to stderr, so it does not mix with a transcript on stdout.
  std::fprintf(stderr,
               "usage: %s [--status FILE] [--url URL] [--interval MS] [--plain] [--field]\n"
               "  reads /$%s + %s\n"
               "  --status FILE   show the host's progress line kept in FILE\n"
               "  --url URL       show where the overlay serves the graphics, beside the progress\n"
               "  --interval MS   how often the segments are read (default 10)\n"
               "  --plain         a plain transcript even in a terminal\n"
               "  --field         the field feed (%s) instead: the session and every car\n",
               program, velmora::wire::kPrefixVariable, names.c_str(), velmora::wire::kFieldFeedSegment.name);
}

// The field feed's segment, through the platform's segment reader, followed
// to a new one of the same name (the plug-in removes it at shut-down).
class FeedSegment {
 public:
  // One whole snapshot, decoded; false while there is none to show. A
  // layout this viewer cannot read is said in `why`.
  bool read(page_parser::FieldFeed& feed, std::string& why) {
    const std::string name = velmora::wire::systemName(velmora::wire::kFieldFeedSegment.name);
    // Checked on each read, so the viewer may start before the plug-in and can move on when a new
    // segment takes over the name.
    if (!reader_.isOpen() || reader_.replaced(name)) {
      platform::SegmentReader fresh;
      // The new reader replaces the old one only after it opened; a failed attempt leaves the
      // present mapping in use.
      if (fresh.open(name, sizeof copy_) == platform::SegmentRefusal::kNone) reader_ = std::move(fresh);
    }
    if (!reader_.isOpen()) return false;
    // The parser fetches the bytes through the callback and judges whether the copy is whole.
    // Anything else ends the read here with `why` untouched, so a passing failure is not reported
    // as a bad layout.
    if (page_parser::readFieldFeed([this](unsigned char* out) { return reader_.read(out); }, sizeof copy_, copy_,
                                   scratch_) != page_parser::FeedCopy::kWhole)
      return false;
    why.clear();
    // The length is given explicitly because the snapshot is binary and may hold zero bytes. The
    // view points into copy_, which must not be refilled while decoding.
    return page_parser::decodeFieldFeed(std::string_view(reinterpret_cast<const char*>(copy_), sizeof copy_), feed,
                                        &why) == page_parser::FeedDecode::kOk;
  }

 private:
  platform::SegmentReader reader_;
  // Both buffers span the full segment; the size of this one is also what open() and the parser
  // are given, so the two must stay equal.
  unsigned char copy_[VELMORA_FIELD_FEED_SEGMENT_SIZE] = {};
  unsigned char scratch_[VELMORA_FIELD_FEED_SEGMENT_SIZE] = {};
};

// The --field view: live in a terminal, else a block per update seen.
int watchField(int interval, bool plain, const std::string& statusPath) {
  FeedSegment segment;
  Screen screen;
  std::uint32_t shown = 0;
  std::string lastWhy;
  // Switches to the alternate screen, hides the cursor and clears; the codes after the loop must
  // undo this, or the user's shell is left without a cursor.
  if (!plain) std::fputs("\x1b[?1049h\x1b[?25l\x1b[2J", stdout);
  std::vector<std::string> lines;
  while (!stopRequested) {
    page_parser::FieldFeed feed;
    std::string why;
    if (segment.read(feed, why) && feed.updateCount != shown) {
      shown = feed.updateCount;
      lines = field_lines::describe(feed);
      std::string status = readStatus(statusPath);
      if (plain) {
        std::printf("=== field: update %u%s\n", feed.updateCount, status.empty() ? "" : ("   [" + status + "]").c_str());
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
      } else {
        screen.measure();
        std::string frame = "\x1b[HVelmora TV page viewer - the field feed (Ctrl-C quits)\x1b[K\n";
        frame += (status.empty() ? "host: (waiting)" : "host: " + status) + "\x1b[K\n";
        // The title and host lines are already used: on 24 rows that leaves 21 for the feed, with
        // the bottom row free against scrolling.
        int used = 2;
        for (std::string line : lines) {
          if (used + 1 >= screen.rows) break;
          frame += terminal_text::fit(line, static_cast<std::size_t>(screen.columns)) + "\x1b[K\n";
          ++used;
        }
        frame += "\x1b[J";
        std::fwrite(frame.data(), 1, frame.size(), stdout);
        std::fflush(stdout);
      }
    } else if (!why.empty() && why != lastWhy) {
      std::fprintf(stderr, "velmora-viewer: %s\n", why.c_str());
    }
    // Stored on each turn, so a lasting complaint is printed once, while one that went away and
    // came back is printed again.
    lastWhy = why;
    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
  }
  if (!plain) {
    std::fputs("\x1b[?25h\x1b[?1049l", stdout);
    // The alternate screen vanishes with its contents, so the last snapshot is printed again on
    // the normal one.
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string statusPath;
  std::string url;
  int interval = 10;
  // Output to a pipe or file starts out plain; --plain can only switch this on, and no option
  // forces the live view.
  bool plain = !isatty(STDOUT_FILENO);
  bool field = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // An option that needs a value matches only when one follows; as the last argument it falls
    // through to the usage text and exit code 2.
    if (argument == "--status" && i + 1 < argc) {
      statusPath = argv[++i];
    } else if (argument == "--url" && i + 1 < argc) {
      url = argv[++i];
    } else if (argument == "--interval" && i + 1 < argc) {
      interval = std::atoi(argv[++i]);
      // atoi answers 0 for text that is no number, so this also covers that case and keeps the
      // loop from spinning without a pause.
      if (interval < 1) interval = 1;
    } else if (argument == "--plain") {
      plain = true;
    } else if (argument == "--field") {
      field = true;
    } else {
      usage(argv[0]);
      return 2;
    }
  }
  // The braces zero the structure, flags included, before the handler is set. All three signals
  // take the same path, so the terminal is restored on each.
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  if (field) return watchField(interval, plain, statusPath);

  // Position in this array is the channel number that also indexes texts, changes and the labels,
  // so the order must match the constants.
  segments::Segment channels[segments::kChannelCount] = {segments::Segment(segments::kScore),
                                                         segments::Segment(segments::kTelemetry),
                                                         segments::Segment(segments::kDebug)};
  std::string texts[segments::kChannelCount];
  long changes[segments::kChannelCount] = {};
  std::string status;
  Screen screen;
  if (!plain) std::fputs("\x1b[?1049h\x1b[?25l\x1b[2J", stdout);

  // Set a second back, so that the first frame passes the 50 ms test at once.
  auto lastDraw = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  bool dirty = true;
  while (!stopRequested) {
    std::string newStatus = readStatus(statusPath);
    if (newStatus != status) {
      status = newStatus;
      dirty = true;
    }
    for (int channel = 0; channel < segments::kChannelCount; ++channel) {
      // Tried on each turn, since the segment may appear later; until it opens, the channel keeps
      // the last text seen.
      if (!channels[channel].open()) continue;
      std::string text = channels[channel].text();
      if (text == texts[channel]) continue;
      // Stored before printing, so that a change on the score channel is described against its own
      // new text.
      texts[channel] = text;
      ++changes[channel];
      dirty = true;
      if (plain) printChange(channel, text, texts[segments::kScore], status);
    }
    if (plain) {
      std::fflush(stdout);
    } else if (dirty && std::chrono::steady_clock::now() - lastDraw >= std::chrono::milliseconds(50)) {
      drawLive(texts, changes, status, url, screen);
      lastDraw = std::chrono::steady_clock::now();
      dirty = false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
  }

  if (!plain) {
    std::fputs("\x1b[?25h\x1b[?1049l", stdout);
    // The live view leaves with the terminal's own screen; the last pages stay on it.
    std::printf("Last texts of the three channels (%s):\n", status.c_str());
    // The status is left empty here because the heading above already carries it.
    for (int channel = 0; channel < segments::kChannelCount; ++channel)
      if (!texts[channel].empty()) printChange(channel, texts[channel], texts[segments::kScore], std::string());
  }
  std::fflush(stdout);
  return 0;
}

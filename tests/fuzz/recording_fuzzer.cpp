// Fuzz target: the recording reader and the replay's layout step on
// arbitrary bytes, in two modes.
//
// An input that starts with the recording header is a file as it is: the
// reader must not crash or hang, and whatever it reads must come back the
// same when written again with the encoder and read once more.
//
// Any other input describes blocks whose checksums and packing the target
// makes right, so the fuzzer reaches what lies behind them (the records'
// lengths, the delta storage across blocks, the layout of recorded files and
// listings) instead of stopping at a checksum: a run of
//   u8 flags (1: a restart point, 2: the index one too far), u16 raw length, raw bytes.
// The file is then read, and laid out in a scratch folder as a replay would.
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "recorder/encoder.h"
#include "recording/format.h"
#include "recording/reader.h"
#include "tools/sim_host/replay.h"

namespace {

struct Item {
  std::uint8_t type;
  std::uint32_t block;
  std::vector<std::uint8_t> payload;
};

std::vector<Item> readAll(const std::uint8_t* data, std::size_t size, recording::Reader& reader) {
  std::vector<Item> items;
  if (!reader.openMemory(data, size)) return items;
  recording::Record record;
  while (reader.next(record)) {
    if (record.size && !record.data) __builtin_trap();
    items.push_back({record.type, record.block, std::vector<std::uint8_t>(record.data, record.data + record.size)});
  }
  if (reader.outcome() == recording::Reader::Outcome::kReading || reader.message().empty()) __builtin_trap();
  return items;
}

void roundTrip(const std::uint8_t* data, std::size_t size) {
  recording::Reader reader;
  std::vector<Item> items = readAll(data, size, reader);
  if (items.empty() || !reader.skipped().empty()) return;
  std::vector<std::uint8_t> again;
  recording::BlockEncoder::appendFileHeader(again);
  recording::BlockEncoder encoder;
  std::uint32_t block = items.front().block;
  for (const Item& item : items) {
    if (item.block != block && !encoder.finishBlock(again)) __builtin_trap();
    block = item.block;
    encoder.add(item.type, item.payload.data(), item.payload.size());
  }
  if (!encoder.finishBlock(again)) __builtin_trap();
  recording::Reader second;
  std::vector<Item> back = readAll(again.data(), again.size(), second);
  if (back.size() != items.size()) __builtin_trap();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (back[i].type != items[i].type || back[i].payload != items[i].payload) __builtin_trap();
}

// The described blocks as a file of the current version, checksums right.
std::vector<std::uint8_t> buildFile(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file;
  recording::BlockEncoder::appendFileHeader(file);
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return file;
  std::uint32_t index = 0;
  std::vector<std::uint8_t> packed;
  for (std::size_t at = 0; at + 3 <= size;) {
    std::uint8_t flags = data[at];
    std::size_t length = recording::getU16(data + at + 1);
    at += 3;
    if (length > size - at) length = size - at;
    bool restart = (flags & 1) != 0 || index == 0;
    if (restart) deflateReset(&z);
    packed.resize(deflateBound(&z, static_cast<uLong>(length)) + 16);
    z.next_in = const_cast<std::uint8_t*>(data + at);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_SYNC_FLUSH);
    std::size_t packedSize = packed.size() - z.avail_out;
    at += length;
    std::uint8_t header[recording::kBlockHeaderSize] = {'V', 'B', 'L', 'K'};
    recording::putU32(header + 4, index + ((flags & 2) ? 1 : 0));
    recording::putU32(header + 8, static_cast<std::uint32_t>(length));
    recording::putU32(header + 12, static_cast<std::uint32_t>(packedSize));
    recording::putU32(header + 16, restart ? recording::kBlockRestart : 0);
    recording::putU32(header + 20, recording::checksum(packed.data(), packedSize));
    recording::putU32(header + 24, recording::checksum(header, 24));
    file.insert(file.end(), header, header + sizeof header);
    file.insert(file.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
    ++index;
  }
  deflateEnd(&z);
  return file;
}

// A folder of the target's own, emptied before each layout.
char gScratch[] = "/tmp/velmora-recording-fuzz-XXXXXX";

std::filesystem::path scratch() {
  static const bool made = [] {
    if (!mkdtemp(gScratch)) std::abort();
    std::atexit([] {
      std::error_code code;
      std::filesystem::remove_all(gScratch, code);
    });
    return true;
  }();
  (void)made;
  return std::filesystem::path(gScratch);
}

void layOut(const std::vector<std::uint8_t>& file) {
  std::filesystem::path folder = scratch() / "run";
  std::filesystem::path input = scratch() / "input.vrec";
  std::error_code code;
  std::filesystem::remove_all(folder, code);
  std::filesystem::create_directory(folder, code);
  if (std::FILE* out = std::fopen(input.c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
  }
  static std::FILE* quiet = std::fopen("/dev/null", "w");
  std::string previous = std::filesystem::current_path(code).string();
  if (chdir(folder.c_str()) != 0) return;
  std::string error;
  std::uint64_t duration = 0;
  layOutRecording(input.string(), error, quiet, &duration);
  // Nothing laid out may leave the folder.
  for (const auto& entry : std::filesystem::directory_iterator(scratch(), code)) {
    std::string name = entry.path().filename().string();
    if (name != "run" && name != "input.vrec") __builtin_trap();
  }
  if (chdir(previous.c_str()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= sizeof recording::kFileMagic &&
      std::equal(recording::kFileMagic, recording::kFileMagic + sizeof recording::kFileMagic, data)) {
    roundTrip(data, size);
    return 0;
  }
  std::vector<std::uint8_t> file = buildFile(data, size);
  roundTrip(file.data(), file.size());
  layOut(file);
  return 0;
}

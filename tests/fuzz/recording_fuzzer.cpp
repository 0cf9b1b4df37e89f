// Fuzz target: the recording reader on arbitrary bytes. Besides not crashing
// or hanging, whatever it reads must come back the same when written again
// with the encoder and read once more.
#include <cstdint>
#include <vector>

#include "recording/encoder.h"
#include "recording/format.h"
#include "recording/reader.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  recording::Reader reader;
  std::vector<Item> items = readAll(data, size, reader);
  if (items.empty()) return 0;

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
  return 0;
}

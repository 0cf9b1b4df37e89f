/*
 * Answers key-state and character-to-key reads, each taking a matching entry at the head of the
 * input queue first. Without one, key state comes from the table VelmoraSetKeyState fills, and
 * characters are mapped by fixed rules.
 */
#include <cstring>

#include "platform/os.h"
#include "platform/posix/test_hooks.h"

namespace {
bool gKeyDown[256] = {};
}  // namespace

VELMORA_EXPORT void VelmoraSetKeyState(int virtualKey, int down) {
  if (virtualKey >= 0 && virtualKey < 256) gKeyDown[virtualKey] = down != 0;
}

namespace platform {

short osKeyState(int virtualKey) {
  int queued = 0;
  if (posix::takeQueuedInput(kKeyStateInput, virtualKey, &queued)) return static_cast<short>(queued);
  if (virtualKey < 0 || virtualKey > 255) return 0;
  return gKeyDown[virtualKey] ? static_cast<short>(-32768) : 0;  // the high bit alone
}

// The US keyboard layout, as VkKeyScanA answers for it.
short osKeyForCharacter(char c) {
  int queued = 0;
  // The cast keeps the queue key within 0 to 255 even where char is signed: byte 0xE9 is looked up
  // as 233, not -23.
  if (posix::takeQueuedInput(kCharacterKeyInput, static_cast<unsigned char>(c), &queued)) return static_cast<short>(queued);
  const short shift = 0x100;
  // Both cases of a letter share one key and differ only in the shift bit: 'a' gives 0x41, 'A'
  // gives 0x141.
  if (c >= 'a' && c <= 'z') return static_cast<short>(0x41 + (c - 'a'));
  if (c >= 'A' && c <= 'Z') return static_cast<short>(shift | (0x41 + (c - 'A')));
  if (c >= '0' && c <= '9') return static_cast<short>(0x30 + (c - '0'));
  if (c == ' ') return 0x20;
  struct Punctuation {
    char character;
    short key;
  };
  // The 0x200 bit stands for Ctrl as 0x100 does for Shift, so '\n' gives 0x20D, Ctrl with Return.
  static const Punctuation kTable[] = {
      {';', 0xBA}, {':', shift | 0xBA}, {'=', 0xBB}, {'+', shift | 0xBB}, {',', 0xBC},
      {'<', shift | 0xBC}, {'-', 0xBD}, {'_', shift | 0xBD}, {'.', 0xBE}, {'>', shift | 0xBE},
      {'/', 0xBF}, {'?', shift | 0xBF}, {'`', 0xC0}, {'~', shift | 0xC0}, {'[', 0xDB},
      {'{', shift | 0xDB}, {'\\', 0xDC}, {'|', shift | 0xDC}, {']', 0xDD}, {'}', shift | 0xDD},
      {'\'', 0xDE}, {'"', shift | 0xDE}, {')', shift | 0x30}, {'!', shift | 0x31},
      {'@', shift | 0x32}, {'#', shift | 0x33}, {'$', shift | 0x34}, {'%', shift | 0x35},
      {'^', shift | 0x36}, {'&', shift | 0x37}, {'*', shift | 0x38}, {'(', shift | 0x39},
      {'\t', 0x09}, {'\r', 0x0D}, {'\n', 0x0D | 0x200}, {'\b', 0x08}, {'\x1b', 0xDB | 0x200},
  };
  for (const Punctuation& p : kTable) {
    if (p.character == c) return p.key;
  }
  return -1;
}

}  // namespace platform

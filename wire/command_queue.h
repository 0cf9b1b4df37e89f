/* The command segment: how a director's console (the overlay server, or any
 * program on the simulator PC) hands operator commands to the plug-in.
 *
 * A plain C header, so that a writer in any language can follow it: one
 * segment "Global\CommandObject" (on Linux "/" + $VELMORA_SHM_PREFIX + the
 * name, as for the other channels), VELMORA_COMMAND_SEGMENT_SIZE bytes, made
 * by the plug-in at start-up. Every number is little-endian; every word the
 * two sides share is a naturally aligned 32-bit word, read and written whole.
 *
 * One writer, one reader:
 * - the writer (only one at a time) fills the record at slot
 *   (writerNext % VELMORA_COMMAND_SLOTS) with sequence = writerNext, its code,
 *   argument and check word, then stores writerNext + 1 into writerNext with
 *   release order. It never writes a slot whose record the reader has not
 *   taken yet: while writerNext - 1 - readerTaken >= VELMORA_COMMAND_SLOTS the
 *   queue is full and the writer waits or refuses;
 * - the reader (the plug-in, once per telemetry update) loads writerNext with
 *   acquire order, takes at most VELMORA_COMMANDS_PER_UPDATE records after
 *   readerTaken, refuses those it cannot validate (counting them in
 *   readerRefused and marking them in readerRefusedMask), then stores
 *   readerTaken with release order and moves readerBeat on by one (where
 *   each store costs a system call, Linux, it stores its words at least
 *   every 8th update and with every taking). Its words are its own: written
 *   over by somebody else, they are stored again.
 * - readerTaken never moves back while the reader runs: a sequence at or
 *   before it is refused whatever writerNext does. A writer that finds
 *   writerNext - 1 behind readerTaken (somebody moved it) sets writerNext to
 *   readerTaken + 1 before it writes.
 * - a reader that finds its segment cut short, wiped, removed or replaced
 *   makes it again and lays it out anew (magic last); a writer opens the
 *   segment again when the name names another one.
 * docs/director.md describes the layout field by field.
 */
#ifndef VELMORA_WIRE_COMMAND_QUEUE_H
#define VELMORA_WIRE_COMMAND_QUEUE_H

#include <stdint.h>

#define VELMORA_COMMAND_SEGMENT_NAME "Global\\CommandObject"
#define VELMORA_COMMAND_MAGIC 0x444D4356u /* "VCMD" in memory */
#define VELMORA_COMMAND_VERSION 1u
#define VELMORA_COMMAND_SLOTS 16u
#define VELMORA_COMMANDS_PER_UPDATE 4u
/* The highest place a "focus place" command may name (the numpad's two digits). */
#define VELMORA_COMMAND_MAX_PLACE 99

/* Command codes. The argument is 0 except for VELMORA_CMD_FOCUS_PLACE. */
enum VelmoraCommandCode {
  VELMORA_CMD_CAPTION_STANDINGS = 1, /* the "Standing" key */
  VELMORA_CMD_CAPTION_LAST_LAP = 2,  /* "LastLap" */
  VELMORA_CMD_CAPTION_FASTEST = 3,   /* "Fastest" */
  VELMORA_CMD_CAPTION_PIT = 4,       /* "Pit" */
  VELMORA_CMD_CAPTION_SECTOR = 5,    /* "FastSect": the focus car's current sector */
  VELMORA_CMD_TOWER_TOGGLE = 6,      /* "MonitorToggle": the tower on or off */
  VELMORA_CMD_TOWER_FORM = 7,        /* "MonitorMode": the tower's other form */
  VELMORA_CMD_TOWER_UP = 8,          /* up arrow: the tower scrolls up */
  VELMORA_CMD_TOWER_DOWN = 9,        /* down arrow */
  VELMORA_CMD_STATUS_TOGGLE = 10,    /* "GMChange": the status record Y; / G; */
  VELMORA_CMD_BACK_TO_PLAYER = 11,   /* "Back" */
  VELMORA_CMD_FOCUS_UP = 12,         /* keypad "/": one place up */
  VELMORA_CMD_FOCUS_DOWN = 13,       /* keypad "*": one place down */
  VELMORA_CMD_FOCUS_PLACE = 14,      /* the numpad's place seek; argument: the place, 1 to the field's size */
  VELMORA_CMD_ACTIVATION = 15        /* "Activation": the flag file .\MOD.ini */
};
#define VELMORA_CMD_FIRST 1
#define VELMORA_CMD_LAST 15

/* 16 bytes. */
typedef struct VelmoraCommandRecord {
  uint32_t sequence; /* 1, 2, 3 ...; the writer's writerNext when it wrote the record */
  uint16_t code;     /* enum VelmoraCommandCode */
  uint16_t reserved; /* 0 */
  int32_t argument;
  uint32_t check;    /* velmora_command_check() of the 12 bytes before it */
} VelmoraCommandRecord;

/* 32 bytes. */
typedef struct VelmoraCommandHeader {
  uint32_t magic;         /* VELMORA_COMMAND_MAGIC once the reader has laid the segment out; stored last */
  uint16_t version;       /* VELMORA_COMMAND_VERSION */
  uint16_t headerSize;    /* sizeof(VelmoraCommandHeader) */
  uint16_t recordSize;    /* sizeof(VelmoraCommandRecord) */
  uint16_t slotCount;     /* VELMORA_COMMAND_SLOTS */
  uint32_t writerNext;    /* writer: the sequence its next command gets (starts at 1) */
  uint32_t readerTaken;   /* reader: the last sequence it took, carried out or refused (0: none) */
  uint32_t readerRefused; /* reader: records it refused since it started */
  uint32_t readerBeat;    /* reader: one more on every telemetry update (stored at least every 8th);
                             a writer that sees it stand still for a second knows nobody takes its commands */
  uint32_t readerRefusedMask; /* reader: bit i set when sequence readerTaken - i was refused (0: all carried out) */
} VelmoraCommandHeader;

typedef struct VelmoraCommandSegment {
  VelmoraCommandHeader header;
  VelmoraCommandRecord records[VELMORA_COMMAND_SLOTS];
} VelmoraCommandSegment;

#define VELMORA_COMMAND_SEGMENT_SIZE 288u

/* FNV-1a over the record's first 12 bytes as they lie in memory (little-endian). */
static inline uint32_t velmora_command_check(uint32_t sequence, uint16_t code, uint16_t reserved, int32_t argument) {
  uint32_t words[3];
  uint32_t hash = 2166136261u;
  int i;
  words[0] = sequence;
  words[1] = (uint32_t)code | ((uint32_t)reserved << 16);
  words[2] = (uint32_t)argument;
  for (i = 0; i < 12; ++i) {
    hash ^= (words[i / 4] >> (8 * (i % 4))) & 0xFFu;
    hash *= 16777619u;
  }
  return hash;
}

/* What the reader did with `sequence`, from its readerTaken and
 * readerRefusedMask: 0 not taken yet, 1 carried out, 2 refused, 3 taken too
 * far back for the mask to tell. */
static inline int velmora_command_verdict(uint32_t sequence, uint32_t taken, uint32_t refusedMask) {
  uint32_t back = taken - sequence;
  if (back >= 0x80000000u) return 0;
  if (back >= 32u) return 3;
  return (refusedMask >> back) & 1u ? 2 : 1;
}

#ifdef __cplusplus
static_assert(sizeof(VelmoraCommandRecord) == 16, "command record size");
static_assert(sizeof(VelmoraCommandHeader) == 32, "command header size");
static_assert(sizeof(VelmoraCommandSegment) == VELMORA_COMMAND_SEGMENT_SIZE, "command segment size");
#endif

#endif

/*
 * The field feed: one snapshot of the session and of every car, written by
 * the Velmora TV plug-in after every scoring update into the shared-memory
 * segment "Global\FieldObject" (on Linux "/" + $VELMORA_SHM_PREFIX + that
 * name). Plain C, includable from C and C++; docs/field-feed.md describes
 * every field and the read loop.
 *
 * Segment: header, session record, then carCapacity car records, the first
 * carCount of them in place order. Every number is little-endian with a fixed
 * width; texts are the host's Windows-1252 bytes in fixed arrays, always
 * NUL-terminated. Readers take every offset from the sizes in the header, so
 * a reader of an older minor version skips the fields it does not know.
 *
 * Times are seconds as 32-bit floats and are exactly 0.0 when there is none
 * (the host's and the plug-in's own "no time" markers are never passed on).
 * Speeds are km/h, distances metres, temperatures degrees Celsius.
 *
 * Consistency: `sequence` is odd while the plug-in writes a snapshot and even
 * otherwise (0: nothing written yet). Copy the sequence (acquire), then the
 * bytes, then the sequence again (after an acquire fence); keep the copy only
 * when both reads are equal and even. velmora_field_feed_copy() below is that
 * loop.
 */
#ifndef VELMORA_WIRE_FIELD_FEED_H
#define VELMORA_WIRE_FIELD_FEED_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The segment's name; the other three channels follow the same rules. */
#define VELMORA_FIELD_FEED_NAME "Global\\FieldObject"

#define VELMORA_FIELD_FEED_MAGIC "VLFF" /* the first four bytes */
#define VELMORA_FIELD_FEED_VERSION_MAJOR 1 /* a reader stops at a major version it does not know */
#define VELMORA_FIELD_FEED_VERSION_MINOR 1 /* minor versions only add fields at the end of a record */
#define VELMORA_FIELD_FEED_CAR_CAPACITY 60 /* the cars the plug-in keeps: host indexes 0 to 59 */

/* Text array sizes: the host's arrays plus room for a terminator. */
#define VELMORA_FIELD_FEED_TRACK_CHARS 68
#define VELMORA_FIELD_FEED_DRIVER_CHARS 36
#define VELMORA_FIELD_FEED_VEHICLE_CHARS 68
#define VELMORA_FIELD_FEED_TEAM_CHARS 68
#define VELMORA_FIELD_FEED_SHORT_NAME_CHARS 24
#define VELMORA_FIELD_FEED_CODE_CHARS 8
#define VELMORA_FIELD_FEED_PROBLEM_CHARS 96

/* VelmoraFeedSession.sessionType: the host's session types. */
#define VELMORA_FEED_SESSION_TEST_DAY 0 /* 1 to 4: practice 1 to 4 */
#define VELMORA_FEED_SESSION_QUALIFYING 5
#define VELMORA_FEED_SESSION_WARM_UP 6
#define VELMORA_FEED_SESSION_RACE 7

/* VelmoraFeedSession.gamePhase: the host's game phases (others pass as they come). */
#define VELMORA_FEED_PHASE_BEFORE_SESSION 0
#define VELMORA_FEED_PHASE_COUNTDOWN 4
#define VELMORA_FEED_PHASE_GREEN 5
#define VELMORA_FEED_PHASE_FULL_COURSE_YELLOW 6
#define VELMORA_FEED_PHASE_SESSION_OVER 8

/* VelmoraFeedSession.sessionFlags */
#define VELMORA_FEED_SESSION_STARTED 0x01 /* the plug-in has started this session (the player's car was found) */
#define VELMORA_FEED_IN_REAL_TIME 0x02    /* between the host's enter and exit real time */
#define VELMORA_FEED_TOWER_ON 0x04        /* the timing tower replaces the focus pages (outside races) */
#define VELMORA_FEED_TOWER_LIVE 0x08      /* the tower's form: live timing ("TL"); clear: best laps ("TB") */

/* VelmoraFeedSession.captionKind: the caption on air on the race page. */
#define VELMORA_FEED_CAPTION_NONE 0
#define VELMORA_FEED_CAPTION_RUNNING_ORDER 1
#define VELMORA_FEED_CAPTION_QUALIFYING 2
#define VELMORA_FEED_CAPTION_PIT_STOPS 3
#define VELMORA_FEED_CAPTION_LAST_LAPS 4
#define VELMORA_FEED_CAPTION_FASTEST_LAPS 5
#define VELMORA_FEED_CAPTION_SPEED_FINISH_LINE 6
#define VELMORA_FEED_CAPTION_SPEED_SECTOR1 7
#define VELMORA_FEED_CAPTION_SPEED_SECTOR2 8
#define VELMORA_FEED_CAPTION_FINISHING_ORDER 9
#define VELMORA_FEED_CAPTION_OTHER 15

/* VelmoraFeedSession.cameraRequest: a camera step asked of the host, not yet taken. */
#define VELMORA_FEED_CAMERA_NONE 0
#define VELMORA_FEED_CAMERA_NEXT 1
#define VELMORA_FEED_CAMERA_PREVIOUS 2
#define VELMORA_FEED_CAMERA_PLAYER 3

/* VelmoraFeedCar.finishStatus: the host's finish statuses. */
#define VELMORA_FEED_RUNNING 0
#define VELMORA_FEED_FINISHED 1
#define VELMORA_FEED_RETIRED 2
#define VELMORA_FEED_DISQUALIFIED 3

/* VelmoraFeedCar.pitPhase */
#define VELMORA_FEED_PIT_NONE 0
#define VELMORA_FEED_PIT_LANE 1     /* entered the pits in a green (or yellow) race */
#define VELMORA_FEED_PIT_STANDING 2 /* stopped in the pit box */
#define VELMORA_FEED_PIT_LEAVING 3

/* VelmoraFeedCar.carFlags */
#define VELMORA_FEED_CAR_IN_PITS 0x01
#define VELMORA_FEED_CAR_PLAYER 0x02 /* the player's own car */
#define VELMORA_FEED_CAR_FOCUS 0x04  /* the car the pages and the camera follow */

/* 64 bytes at offset 0. */
typedef struct VelmoraFeedHeader {
  uint8_t magic[4];      /* "VLFF" */
  uint16_t versionMajor; /* VELMORA_FIELD_FEED_VERSION_MAJOR */
  uint16_t versionMinor;
  uint32_t sequence;     /* odd while a snapshot is being written; 0 before the first */
  uint32_t headerSize;   /* bytes of this header: the session record starts here */
  uint32_t sessionSize;  /* bytes of the session record: the first car record starts after it */
  uint32_t carSize;      /* bytes of one car record */
  uint32_t carCapacity;  /* car records in the segment */
  uint32_t carCount;     /* car records in use, in place order; at most carCapacity */
  uint32_t updateCount;  /* scoring updates written since the plug-in's start-up; the first is 1 */
  uint32_t segmentSize;  /* bytes of the whole segment */
  uint32_t startupId;    /* (minor version 1) differs from one start-up of the plug-in to the next, never 0 */
  uint8_t reserved44[20];
} VelmoraFeedHeader;

/* 256 bytes at offset headerSize. */
typedef struct VelmoraFeedSession {
  char trackName[VELMORA_FIELD_FEED_TRACK_CHARS];
  int32_t sessionType;     /* VELMORA_FEED_SESSION_... */
  float sessionTime;       /* the host's session clock, s */
  float sessionEndTime;    /* session time at which the session ends, s (0: none) */
  int32_t raceLaps;        /* laps of the race distance */
  float lapLength;         /* m */
  float ambientTemp;       /* C */
  float trackTemp;         /* C */
  float greenLightTime;    /* session time at which the start lights went out (0: not yet) */
  float winnerFinishTime;  /* session time at which the race winner finished (0: not yet) */
  int32_t hostCarCount;    /* cars in the host's update; those past carCapacity are not in the feed */
  uint8_t gamePhase;       /* VELMORA_FEED_PHASE_... */
  int8_t sectorYellow[3];  /* 1: a local yellow in sector 1, 2, 3 */
  uint8_t startLight;      /* current frame of the start-light sequence */
  uint8_t redLights;       /* red lights in the start sequence; the lights are out once startLight > redLights */
  uint8_t sessionFlags;    /* VELMORA_FEED_SESSION_STARTED, _IN_REAL_TIME, _TOWER_ON, _TOWER_LIVE */
  uint8_t cameraRequest;   /* VELMORA_FEED_CAMERA_... */
  int16_t focusSlot;       /* host index of the focus car, -1 none */
  int16_t focusPlace;      /* its place, 0 none */
  int16_t playerSlot;      /* host index of the player's car, -1 none */
  int16_t seekTargetPlace; /* the place the camera is stepping to (numpad), 0 none */
  uint8_t captionKind;     /* VELMORA_FEED_CAPTION_... on air on the race page */
  uint8_t captionPage;     /* its page on air, from 1 (0 with no caption) */
  uint8_t captionPageCount; /* pages with rows (8 a page); captionPage never passes it (the caption's empty last moments keep the last page with rows) */
  uint8_t reserved127;
  int16_t towerFirstRow;   /* the tower's window of places */
  int16_t towerLastRow;
  uint32_t lastCommandSequence; /* the last command the plug-in took from the command segment (0: none) */
  uint32_t commandsRefused;     /* command records it could not validate */
  uint32_t settingsProblemCount; /* lines of TvSetting.ini the plug-in could not use at start-up */
  char settingsFirstProblem[VELMORA_FIELD_FEED_PROBLEM_CHARS]; /* the first of them in words, "" none */
  /* minor version 1: */
  uint32_t commandSegmentRepairs; /* times the plug-in found the command segment cut short, wiped, removed or
                                     replaced, and made it again */
  uint32_t commandReaderResyncs;  /* times it found its own words in the command segment written over, and
                                     stored them again */
  uint8_t reserved248[8];
} VelmoraFeedSession;

/* 304 bytes each, from offset headerSize + sessionSize, carSize apart. */
typedef struct VelmoraFeedCar {
  char driverName[VELMORA_FIELD_FEED_DRIVER_CHARS];
  char vehicleName[VELMORA_FIELD_FEED_VEHICLE_CHARS];
  char teamName[VELMORA_FIELD_FEED_TEAM_CHARS];        /* from the vehicle files, "" when unknown */
  char shortName[VELMORA_FIELD_FEED_SHORT_NAME_CHARS]; /* as the pages print it: "M Quinn" */
  char code[VELMORA_FIELD_FEED_CODE_CHARS];            /* as the pages print it: "QUI" */
  int16_t place;            /* 1 = leader */
  int16_t slot;             /* the host's vehicle index: the car's key within a session */
  int16_t lapsCompleted;
  int16_t pitStops;
  int32_t lapsBehindLeader;
  uint8_t sector;           /* 1, 2, 3 */
  uint8_t finishStatus;     /* VELMORA_FEED_RUNNING, _FINISHED, _RETIRED, _DISQUALIFIED */
  uint8_t pitPhase;         /* VELMORA_FEED_PIT_... */
  uint8_t carFlags;         /* VELMORA_FEED_CAR_IN_PITS, _PLAYER, _FOCUS */
  float lapDistance;        /* m into the current lap */
  float lapStartTime;       /* session time at which the current lap started */
  float timeBehindAhead;    /* s behind the car one place ahead (the leader: 0) */
  float timeBehindLeader;   /* s behind the leader: the sum of timeBehindAhead from place 2 to this car */
  float bestLap;
  float bestSector1;        /* of the best lap */
  float bestSector2;        /* of the best lap, at the end of sector 2 (sector 1 plus sector 2) */
  float lastLap;
  float lastSector1;
  float lastSector2;        /* cumulative, as bestSector2 */
  float currentSector1;     /* of the lap under way, once run */
  float currentSector2;     /* cumulative, once run */
  float pitStandTime;       /* s standing in the box, the current or last stop */
  float speed;              /* km/h, from distance over time */
  float topSpeed[3];        /* highest km/h over the finish line, the sector-1 line, the sector-2 line */
  int16_t bestLapLap;       /* laps completed when the best lap was set, 0 unknown */
  uint8_t reserved290[14];
} VelmoraFeedCar;

/* Copies a consistent snapshot of `size` bytes from the mapped segment into
 * `out` (at least VelmoraFeedHeader's size; the whole segment gives every
 * car). Answers 1 when the copy is whole, 0 when no snapshot was written yet
 * or every attempt met a write in progress (try again at the next poll). */
static inline int velmora_field_feed_copy(const void* segment, void* out, size_t size, int attempts) {
  const volatile uint32_t* sequence =
      (const volatile uint32_t*)((const unsigned char*)segment + offsetof(VelmoraFeedHeader, sequence));
  int attempt;
  for (attempt = 0; attempt < attempts; ++attempt) {
    uint32_t before, after;
#if defined(_MSC_VER)
    before = *sequence; /* volatile reads acquire on x86 */
    _ReadWriteBarrier();
#else
    before = __atomic_load_n(sequence, __ATOMIC_ACQUIRE);
#endif
    if (before == 0) return 0;
    if (before & 1u) continue;
    memcpy(out, segment, size);
#if defined(_MSC_VER)
    _ReadWriteBarrier();
    after = *sequence;
#else
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    after = __atomic_load_n(sequence, __ATOMIC_RELAXED);
#endif
    if (before == after) return 1;
  }
  return 0;
}

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(VelmoraFeedHeader) == 64, "field feed header");
static_assert(sizeof(VelmoraFeedSession) == 256, "field feed session record");
static_assert(sizeof(VelmoraFeedCar) == 304, "field feed car record");
static_assert(offsetof(VelmoraFeedHeader, sequence) == 8, "the sequence word");
static_assert(offsetof(VelmoraFeedHeader, updateCount) == 32, "field feed header");
static_assert(offsetof(VelmoraFeedSession, sessionType) == 68, "field feed session record");
static_assert(offsetof(VelmoraFeedSession, hostCarCount) == 104, "field feed session record");
static_assert(offsetof(VelmoraFeedSession, gamePhase) == 108, "field feed session record");
static_assert(offsetof(VelmoraFeedSession, focusSlot) == 116, "field feed session record");
static_assert(offsetof(VelmoraFeedSession, captionKind) == 124, "field feed session record");
static_assert(offsetof(VelmoraFeedSession, towerFirstRow) == 128, "field feed session record");
static_assert(offsetof(VelmoraFeedSession, lastCommandSequence) == 132, "field feed session record");
static_assert(offsetof(VelmoraFeedSession, settingsFirstProblem) == 144, "field feed session record");
static_assert(offsetof(VelmoraFeedSession, commandSegmentRepairs) == 240, "field feed session record");
static_assert(offsetof(VelmoraFeedCar, place) == 204, "field feed car record");
static_assert(offsetof(VelmoraFeedCar, lapsBehindLeader) == 212, "field feed car record");
static_assert(offsetof(VelmoraFeedCar, sector) == 216, "field feed car record");
static_assert(offsetof(VelmoraFeedCar, lapDistance) == 220, "field feed car record");
static_assert(offsetof(VelmoraFeedCar, topSpeed) == 276, "field feed car record");
static_assert(offsetof(VelmoraFeedCar, bestLapLap) == 288, "field feed car record");
#endif

/* The whole segment: header, session record, every car record. */
#define VELMORA_FIELD_FEED_SEGMENT_SIZE \
  (64u + 256u + 304u * VELMORA_FIELD_FEED_CAR_CAPACITY)

#endif /* VELMORA_WIRE_FIELD_FEED_H */

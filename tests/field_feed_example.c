/* The example reader of docs/field-feed.md, for Linux: the same read loop and
 * checks on the segment as the plug-in's build names it. Plain C; the
 * field feed's tests build and run it against a live plug-in. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wire/field_feed.h"

int main(void) {
  static unsigned char copy[VELMORA_FIELD_FEED_SEGMENT_SIZE];
  const char* prefix = getenv("VELMORA_SHM_PREFIX");
  char name[256];
  snprintf(name, sizeof name, "/%s%s", prefix ? prefix : "", VELMORA_FIELD_FEED_NAME);
  int fd = shm_open(name, O_RDONLY, 0);
  /* A mapping past the object's end faults when read: map no more than it holds. */
  struct stat info;
  if (fd >= 0 && (fstat(fd, &info) != 0 || info.st_size < (off_t)sizeof copy)) {
    printf("the field feed holds %lld bytes, not %u\n", (long long)info.st_size, (unsigned)sizeof copy);
    return 1;
  }
  const void* view = fd < 0 ? MAP_FAILED : mmap(NULL, sizeof copy, PROT_READ, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED || !velmora_field_feed_copy(view, copy, sizeof copy, 8)) return 1;
  const VelmoraFeedHeader* h = (const VelmoraFeedHeader*)copy;
  if (memcmp(h->magic, VELMORA_FIELD_FEED_MAGIC, 4) != 0 || h->versionMajor != VELMORA_FIELD_FEED_VERSION_MAJOR) {
    printf("not a field feed this reader knows (version %u.%u)\n", h->versionMajor, h->versionMinor);
    return 1;
  }
  /* The sizes the header gives, before any offset is taken from them. */
  if (h->headerSize < sizeof(VelmoraFeedHeader) || h->sessionSize < sizeof(VelmoraFeedSession) ||
      h->carSize < sizeof(VelmoraFeedCar) || h->headerSize % 4 || h->sessionSize % 4 || h->carSize % 4 ||
      h->carCount > h->carCapacity ||
      (uint64_t)h->headerSize + h->sessionSize + (uint64_t)h->carCount * h->carSize > sizeof copy) {
    printf("the field feed is damaged: its sizes do not fit\n");
    return 1;
  }
  const VelmoraFeedSession* s = (const VelmoraFeedSession*)(copy + h->headerSize);
  printf("%s, %.1f s\n", s->trackName, s->sessionTime);
  for (uint32_t i = 0; i < h->carCount; ++i) {
    const VelmoraFeedCar* car = (const VelmoraFeedCar*)(copy + h->headerSize + h->sessionSize + i * h->carSize);
    printf("%2d %-4s %-24s +%.3f\n", car->place, car->code, car->driverName, car->timeBehindLeader);
  }
  return 0;
}

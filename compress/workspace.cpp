// The compression workspace: carving one block into objects, tables and
// buffers (see workspace.h for the layout).
#include "compress/workspace.h"

#include <cstring>

#if defined(__linux__)
#  include <sys/mman.h>
#endif

#include "common/alloc.h"
#include "common/error.h"

namespace varn {
namespace {

// A large workspace is mostly match-finder tables read at random: on 4 KiB
// pages nearly every row, chain or tree access misses the TLB as well as the
// cache (the tables of level 12 span ten thousand pages), and the page walk
// stalls even a prefetch. Transparent huge pages map each 2 MiB with one
// entry. Only blocks from the platform allocator are advised, and only the
// whole 2 MiB pages inside them; a caller's allocator keeps its memory as
// given. Output does not depend on it, and where the kernel refuses the
// advice nothing changes.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugePageAdviceMin = size_t(8) << 20;

void adviseHugePages(void* block, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (size < kHugePageAdviceMin) return;
  uintptr_t const start = alignUp(reinterpret_cast<uintptr_t>(block), kHugePage);
  uintptr_t const end = (reinterpret_cast<uintptr_t>(block) + size) & ~uintptr_t(kHugePage - 1);
  if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace

uint8_t* Workspace::alignedTop() const {
  uintptr_t const top = reinterpret_cast<uintptr_t>(limit) & ~uintptr_t(kWorkspaceAlign - 1);
  // A block smaller than the alignment distance to its own start has no
  // aligned top inside it; the bottom then serves as an empty top.
  if (top < reinterpret_cast<uintptr_t>(base)) return base;
  return base + (top - reinterpret_cast<uintptr_t>(base));
}

size_t Workspace::create(size_t size, VARN_CustomMem mem) {
  void* block = customMalloc(size, mem);
  if (!block) return error(VARN_errOutOfMemory);
  if (!mem.customAlloc) adviseHugePages(block, size);
  init(block, size, 0);
  return 0;
}

void Workspace::init(void* block, size_t size, int isStatic) {
  base = static_cast<uint8_t*>(block);
  limit = base + size;
  objectsTop = base;
  cleanTop = base;
  zeroedBottom = alignedTop();
  phase = phaseObjects;
  staticMode = isStatic;
  clear();
  oversizeCount = 0;
}

void Workspace::clear() {
  tablesTop = objectsTop;
  buffersBottom = alignedTop();
  failedFlag = 0;
  if (phase > phaseTables) phase = phaseTables;
}

bool Workspace::enterPhase(int p) {
  if (phase >= p) return true;
  if (phase == phaseObjects) {
    cleanTop = objectsTop;
    zeroedBottom = alignedTop();
    size_t const used = size_t(objectsTop - base);
    uintptr_t const at = reinterpret_cast<uintptr_t>(objectsTop);
    size_t const pad = size_t(alignUp(at, kWorkspaceAlign) - at);
    if (pad > size_t(limit - objectsTop)) {
      failedFlag = 1;
      return false;
    }
    objectsTop = base + used + pad;
    tablesTop = objectsTop;
    if (cleanTop < tablesTop) cleanTop = tablesTop;
    // The top may now lie below the object area in a tiny block: keep the
    // invariant objectsTop <= buffersBottom.
    if (buffersBottom < objectsTop) buffersBottom = objectsTop;
    if (zeroedBottom < objectsTop) zeroedBottom = objectsTop;
  }
  phase = p;
  return true;
}

void* Workspace::carveObject(size_t n) {
  n = alignUp(n, 8);
  if (phase != phaseObjects || n > size_t(limit - objectsTop)) {
    failedFlag = 1;
    return nullptr;
  }
  uint8_t* const block = objectsTop;
  objectsTop += n;
  tablesTop = objectsTop;
  cleanTop = objectsTop;
  if (buffersBottom < objectsTop) buffersBottom = objectsTop;
  return block;
}

void* Workspace::carveTable(size_t n) {
  if (!enterPhase(phaseTables)) return nullptr;
  if (n > size_t(buffersBottom - tablesTop)) {
    failedFlag = 1;
    return nullptr;
  }
  uint8_t* const block = tablesTop;
  tablesTop += n;
  return block;
}

uint8_t* Workspace::carveFromTop(size_t n) {
  if (n > size_t(buffersBottom - tablesTop)) {
    failedFlag = 1;
    return nullptr;
  }
  uint8_t* const block = buffersBottom - n;
  if (block < cleanTop) cleanTop = block;
  buffersBottom = block;
  return block;
}

void* Workspace::carveZeroOnce(size_t n) {
  n = align64(n);
  if (!enterPhase(phaseTables)) return nullptr;
  uint8_t* const block = carveFromTop(n);
  if (!block) return nullptr;
  // Only memory below the once-zeroed mark has never been zeroed.
  if (block < zeroedBottom) {
    uint8_t* const end = block + n < zeroedBottom ? block + n : zeroedBottom;
    std::memset(block, 0, size_t(end - block));
    zeroedBottom = block;
  }
  return block;
}

void* Workspace::carveAligned(size_t n) {
  n = align64(n);
  if (!enterPhase(phaseAligned)) return nullptr;
  if (n == 0) return nullptr;
  return carveFromTop(n);
}

void* Workspace::carveBuffer(size_t n) {
  if (!enterPhase(phaseBuffers)) return nullptr;
  if (n == 0) return nullptr;
  return carveFromTop(n);
}

void Workspace::zeroDirtyTables() {
  if (cleanTop < tablesTop) {
    std::memset(cleanTop, 0, size_t(tablesTop - cleanTop));
    cleanTop = tablesTop;
  }
}

void Workspace::move(Workspace& dst, Workspace& src) {
  dst = src;
  std::memset(&src, 0, sizeof src);
}

void Workspace::release(VARN_CustomMem mem) {
  void* const block = base;
  std::memset(this, 0, sizeof *this);
  customFree(block, mem);
}

}  // namespace varn

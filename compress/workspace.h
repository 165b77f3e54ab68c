// The compression workspace: one memory block per context or digested
// dictionary, carved into everything compression needs so that no frame and
// no block allocates.
//
// Layout, from the bottom up: objects (records that live as long as the
// block), tables (hash and chain tables, whose zeroed prefix is remembered in
// cleanTop), free space, then from the top down: once-zeroed blocks and
// 64-byte aligned blocks, then plain buffers. A clear gives up tables and
// buffers but keeps the objects; the phase only moves forward until then.
//
// All alignment is to 64 bytes, measured on addresses, which is why every size
// estimate carries 128 bytes of slack: up to 63 bytes are lost rounding the
// object area up and up to 63 more rounding the top of the block down.
#ifndef VARN_COMPRESS_WORKSPACE_H
#define VARN_COMPRESS_WORKSPACE_H

#include <cstddef>
#include <cstdint>

#include "varn.h"

namespace varn {

constexpr size_t kWorkspaceAlign = 64;

constexpr size_t alignUp(size_t n, size_t a) { return (n + a - 1) & ~(a - 1); }
constexpr size_t align64(size_t n) { return alignUp(n, kWorkspaceAlign); }

enum WorkspacePhase : int {
  phaseObjects = 0,
  phaseTables = 1,  // tables and once-zeroed blocks
  phaseAligned = 2,
  phaseBuffers = 3
};

struct Workspace {
  uint8_t* base;
  uint8_t* limit;
  uint8_t* objectsTop;
  uint8_t* tablesTop;
  uint8_t* cleanTop;
  uint8_t* buffersBottom;
  uint8_t* zeroedBottom;
  uint8_t failedFlag;
  int oversizeCount;
  int phase;
  int staticMode;

  // Obtains a block of exactly size bytes and inits it; errOutOfMemory when
  // the allocator refuses.
  size_t create(size_t size, VARN_CustomMem mem);
  void init(void* block, size_t size, int isStatic);
  void clear();

  void* carveObject(size_t n);
  void* carveTable(size_t n);
  void* carveZeroOnce(size_t n);
  void* carveAligned(size_t n);
  void* carveBuffer(size_t n);

  void dropTables() { tablesTop = objectsTop; }
  void forgetClean() { cleanTop = objectsTop; }
  void declareClean() {
    if (cleanTop < tablesTop) cleanTop = tablesTop;
  }
  void zeroDirtyTables();

  size_t available() const { return size_t(buffersBottom - tablesTop); }
  size_t totalSize() const { return size_t(limit - base); }
  bool owns(const void* p) const {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return b >= base && b < limit;
  }
  bool failed() const { return failedFlag != 0; }

  // Copies the record and zeroes the source.
  static void move(Workspace& dst, Workspace& src);
  // Zeroes the record and releases the block.
  void release(VARN_CustomMem mem);

 private:
  uint8_t* alignedTop() const;
  // Moves to phase p; leaving phase 0 closes the object area at a 64-byte
  // boundary. False (and failedFlag) when that boundary passes the limit.
  bool enterPhase(int p);
  uint8_t* carveFromTop(size_t n);
};

}  // namespace varn

#endif  // VARN_COMPRESS_WORKSPACE_H

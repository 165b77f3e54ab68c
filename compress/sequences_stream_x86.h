// The x86-64 BMI2 build of the sequences stream's inner loop, written out in
// instructions. Compiled, the same loop kept the accumulator, the three code
// arrays and two bit counts on the stack (about 78 instructions per
// sequence, a dozen of them spill traffic); here every live value has a
// register of its own.
//
// The loop writes exactly the fields, in exactly the order, of the portable
// loop in sequences_encode.cpp: each sequence's offset, match-length and
// literal-length state bits, then both lengths' extra bits and the offset's.
// Only the points where whole bytes are stored may differ, and they do not
// change the stream.
#ifndef VARN_COMPRESS_SEQUENCES_STREAM_X86_H
#define VARN_COMPRESS_SEQUENCES_STREAM_X86_H

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"
#include "compress/seq_store.h"

// Sanitizer builds run the compiled loop: the sanitizers do not see the
// accesses of an asm statement, and they may take registers it needs.
#if defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#    define VARN_STREAM_SANITIZED 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define VARN_STREAM_SANITIZED 1
#endif
#if VARN_HAVE_BMI2_PATH && !defined(VARN_STREAM_SANITIZED)
#  define VARN_HAVE_SEQUENCE_STREAM_ASM 1
#else
#  define VARN_HAVE_SEQUENCE_STREAM_ASM 0
#endif

namespace varn {

// The writer and the three states, in and out of the loop.
struct StreamRegisters {
  uint64_t accumulator;
  size_t bitCount;  // at most 7 on entry
  uint8_t* cursor;  // at least 12 bytes of room per sequence left
  size_t offsetState, matchLengthState, litLengthState;
};

#if VARN_HAVE_SEQUENCE_STREAM_ASM
// Encodes sequences last - 1 down to 0 (last >= 1). The three code arrays lie
// at one spacing from each other: match-length codes at llCodes + spacing,
// offset codes at llCodes + 2 * spacing. Tables is the loop's copied record
// (a symbol's transform as {int32 offset, uint32 bias} at 8 bytes, next
// states as 16-bit words, the two lengths' extra-bit counts as bytes); its
// three table kinds are offset, match length, literal length.
//
// Registers: the record, three states, the accumulator, its bit count, the
// output cursor, the code cursor, the spacing and the sequences' base (10),
// plus four scratch: 14, so rbp may stay a frame pointer. The sequences are
// addressed as base + 8 * code cursor, with base = seqs - 8 * llCodes taken
// modulo 2^64, so one cursor walks all four arrays.
//
// Bit budget, as in the portable loop: at most 7 bits are left at the start
// of a sequence, the states add at most 26, and extra bits below 31 in all
// fit before one store. Larger extra bits take the out-of-line path, which
// stores before the lengths and, above 56 bits, once more before the offset.
template <class Tables, size_t kTransforms, size_t kNextStates, size_t kLitLengthBits, size_t kMatchLengthBits>
VARN_FORCE_INLINE void encodeSequencesAsm(const Tables& t, StreamRegisters& r, const uint8_t* llCodes,
                                          size_t spacing, const StoredSeq* seqs, size_t last) {
  constexpr size_t kTableBytes = sizeof(Tables::transforms[0]);
  constexpr size_t kStateBytes = sizeof(Tables::nextStates[0]);
  uintptr_t cursor = uintptr_t(llCodes) + last;
  uintptr_t const first = uintptr_t(llCodes);
  uintptr_t const seqBase = uintptr_t(seqs) - sizeof(StoredSeq) * uintptr_t(llCodes);
  uint64_t acc = r.accumulator;
  size_t bits = r.bitCount;
  uint8_t* op = r.cursor;
  size_t so = r.offsetState, sm = r.matchLengthState, sl = r.litLengthState;
  size_t code, mlBits, a, b;
  // One state step: k's transform of symbol %[code]; the state's low bits
  // join the accumulator and the state moves on to its next value. The
  // offset's 32-bit add is exact: the next-state index is below 2^10.
#  define VARN_STATE_STEP(state, k)                                     \
    "movl %c[tr]+" #k "*%c[tb]+4(%[t],%[code],8), %k[a]\n\t"                    \
    "addq %[" #state "], %[a]\n\t"                                      \
    "shrq $16, %[a]\n\t"                                                \
    "bzhiq %[a], %[" #state "], %[b]\n\t"                               \
    "shlxq %[bits], %[b], %[b]\n\t"                                     \
    "orq %[b], %[acc]\n\t"                                              \
    "addq %[a], %[bits]\n\t"                                            \
    "shrxq %[a], %[" #state "], %[" #state "]\n\t"                      \
    "addl %c[tr]+" #k "*%c[tb](%[t],%[code],8), %k[" #state "]\n\t"         \
    "movzwl %c[ns]+" #k "*%c[sb](%[t],%[" #state "],2), %k[" #state "]\n\t"
  // Stores the accumulator's whole bytes and keeps the rest (%[code] is
  // free at every store).
#  define VARN_STREAM_STORE                                             \
    "movq %[acc], (%[op])\n\t"                                          \
    "movq %[bits], %[code]\n\t"                                         \
    "andq $0x38, %[code]\n\t"                                           \
    "shrxq %[code], %[acc], %[acc]\n\t"                                 \
    "shrq $3, %[code]\n\t"                                              \
    "addq %[code], %[op]\n\t"                                           \
    "andq $7, %[bits]\n\t"
  __asm__(
      "jmp 1f\n\t"
      ".p2align 4\n"
      "1:\n\t"
      "subq $1, %[cursor]\n\t"
      "movzbl (%[cursor],%[spacing],2), %k[code]\n\t"
      VARN_STATE_STEP(so, 0)
      "movzbl (%[cursor],%[spacing]), %k[code]\n\t"
      "movzbl %c[mlx](%[t],%[code]), %k[mlBits]\n\t"
      VARN_STATE_STEP(sm, 1)
      "movzbl (%[cursor]), %k[code]\n\t"
      VARN_STATE_STEP(sl, 2)
      "movzbl %c[llx](%[t],%[code]), %k[code]\n\t"
      // Both lengths' extra bits, the literal length's first; then the
      // offset code, which is also the offset's extra-bit count.
      "movzwl 4(%[seqBase],%[cursor],8), %k[a]\n\t"
      "bzhiq %[code], %[a], %[a]\n\t"
      "movzwl 6(%[seqBase],%[cursor],8), %k[b]\n\t"
      "bzhiq %[mlBits], %[b], %[b]\n\t"
      "shlxq %[code], %[b], %[b]\n\t"
      "orq %[a], %[b]\n\t"
      "addq %[code], %[mlBits]\n\t"
      "movzbl (%[cursor],%[spacing],2), %k[a]\n\t"
      "leaq (%[mlBits],%[a]), %[code]\n\t"
      "cmpq $30, %[code]\n\t"
      "ja 3f\n\t"
      "shlxq %[bits], %[b], %[b]\n\t"
      "orq %[b], %[acc]\n\t"
      "addq %[mlBits], %[bits]\n"
      "2:\n\t"
      "movl (%[seqBase],%[cursor],8), %k[b]\n\t"
      "bzhiq %[a], %[b], %[b]\n\t"
      "shlxq %[bits], %[b], %[b]\n\t"
      "orq %[b], %[acc]\n\t"
      "addq %[a], %[bits]\n\t"
      VARN_STREAM_STORE
      "cmpq %[first], %[cursor]\n\t"
      "jne 1b\n\t"
      "jmp 5f\n"
      // Extra bits of 31 or more: a store before the lengths; above 56 in
      // all, a second one before the offset. %[a] keeps the offset's count.
      "3:\n\t"
      VARN_STREAM_STORE
      "shlxq %[bits], %[b], %[b]\n\t"
      "orq %[b], %[acc]\n\t"
      "addq %[mlBits], %[bits]\n\t"
      "leaq (%[mlBits],%[a]), %[code]\n\t"
      "cmpq $56, %[code]\n\t"
      "jbe 2b\n\t"
      VARN_STREAM_STORE
      "jmp 2b\n"
      "5:\n\t"
      : [acc] "+r"(acc), [bits] "+r"(bits), [op] "+r"(op), [so] "+r"(so), [sm] "+r"(sm), [sl] "+r"(sl),
        [cursor] "+r"(cursor), [code] "=&r"(code), [mlBits] "=&r"(mlBits), [a] "=&r"(a), [b] "=&r"(b)
      : [t] "r"(&t), [spacing] "r"(spacing), [seqBase] "r"(seqBase), [first] "m"(first),
        [tr] "i"(kTransforms), [tb] "i"(kTableBytes), [ns] "i"(kNextStates), [sb] "i"(kStateBytes),
        [llx] "i"(kLitLengthBits), [mlx] "i"(kMatchLengthBits)
      : "cc", "memory");
#  undef VARN_STATE_STEP
#  undef VARN_STREAM_STORE
  r.accumulator = acc;
  r.bitCount = bits;
  r.cursor = op;
  r.offsetState = so;
  r.matchLengthState = sm;
  r.litLengthState = sl;
}
#endif

}  // namespace varn

#endif  // VARN_COMPRESS_SEQUENCES_STREAM_X86_H

// Test-only writer of frames with compressed blocks whose every choice is
// made by the test: the literals section type and size format, the table
// mode of each sequence code kind, the offset values (repeat codes
// included), whether the last sequence's state bits are written. Entropy
// coding is the minimum needed: a length-limited Huffman code built from the
// literals, FSE tables normalized from the codes' histogram, and the bit
// streams written with the library's BitWriter.
//
// The builder keeps the tables of the previous block, so that treeless
// literals and repeat table modes encode with what the decoder will hold.
// It is header-only on the library side (bit streams, memory helpers), so
// every test binary can link it.
#ifndef VARN_TESTS_SUPPORT_FRAME_BUILDER_H
#define VARN_TESTS_SUPPORT_FRAME_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varn_test {

using Bytes = std::vector<uint8_t>;

// One sequence as the format stores it: offsetValue 1..3 are repeat codes,
// larger values mean offset offsetValue - 3.
struct SeqSpec {
  uint32_t litLength;
  uint32_t matchLength;
  uint32_t offsetValue;
};

enum class LitMode { raw, rle, huffman1, huffman4, treeless1, treeless4 };
enum class TableMode { predefined = 0, rle = 1, compressed = 2, repeat = 3 };

struct BlockSpec {
  Bytes literals;
  std::vector<SeqSpec> sequences;
  LitMode litMode = LitMode::raw;
  int litSizeFormat = -1;  // -1: the smallest header that holds the sizes
  TableMode llMode = TableMode::predefined;
  TableMode ofMode = TableMode::predefined;
  TableMode mlMode = TableMode::predefined;
  unsigned tableLog = 0;       // compressed tables: 0 picks a log from the count
  bool lowProbability = false; // compressed tables: codes seen once get count -1
  bool writeFinalStateBits = false;  // also write the bits an encoder leaves out
};

// Builder state carried from block to block.
class FrameBuilder {
 public:
  FrameBuilder();

  // The content of one compressed block (no block header). Fails the test
  // process (abort with a message) when the description cannot be encoded.
  Bytes compressedBlock(const BlockSpec& spec);

  // Resets the state kept between blocks (as a decoder does at a frame start).
  void resetTables();

  struct TableState {
    bool valid = false;
    unsigned log = 0;
    std::vector<int16_t> counts;  // empty with valid: an RLE table of rleCode
    unsigned rleCode = 0;
  };

 private:
  bool hufValid_ = false;
  std::vector<uint8_t> hufLengths_;  // per byte value, 0 = absent
  TableState tables_[3];
};

// Block header of 3 bytes: type 0 raw, 1 RLE, 2 compressed.
void appendBlockHeader(Bytes& out, unsigned type, size_t size, bool last);

// A frame around already encoded blocks (each with its header). With
// singleSegment the content size is stored in 4 bytes and is the window.
Bytes wrapFrame(const Bytes& blocks, size_t contentSize, bool checksum, const Bytes& content,
                bool singleSegment = true);

// A frame of compressed blocks, one per description; content is the expected output
// (used for the checksum).
Bytes buildCompressedFrame(FrameBuilder& b, const std::vector<BlockSpec>& blocks, const Bytes& content, bool checksum);

// Plain description of (literals, offset, match) triples; the helpers below
// turn them into specs, choosing repeat codes where they apply.
struct Match {
  uint32_t litLength;
  uint32_t matchLength;
  uint32_t offset;
};

// Converts actual offsets to offset values with the decoder's repeat rules,
// starting from and updating rep (three repeat offsets).
std::vector<SeqSpec> encodeOffsets(const std::vector<Match>& matches, uint32_t rep[3]);

// Expands matches over literals into the decoded bytes (history = bytes
// that precede the block, e.g. earlier blocks).
Bytes expandSequences(const Bytes& history, const Bytes& literals, const std::vector<Match>& matches);

// A greedy LZ parse of content[start, end) (matches may reach back to 0),
// for realistic sequences in round trips and benchmarks.
void greedyParse(const Bytes& content, size_t start, size_t end, Bytes* literals, std::vector<Match>* matches);

// Whole-frame compression of content with the greedy parse: blocks of
// blockSize bytes, Huffman 4-stream literals, compressed sequence tables.
Bytes compressForTest(const Bytes& content, size_t blockSize = 131072, bool checksum = true);

// Sample contents: English-like text and structured binary records.
Bytes sampleText(size_t size, uint32_t seed = 1);
Bytes sampleBinary(size_t size, uint32_t seed = 1);

}  // namespace varn_test

#endif  // VARN_TESTS_SUPPORT_FRAME_BUILDER_H

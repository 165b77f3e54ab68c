// Stream compression and decompression for the varn command-line tool.
//
// Both directions keep memory bounded whatever the input size: they go through
// the library's streaming compressor and decoder with fixed-size buffers of the
// sizes the library recommends, and the library keeps at most one window of
// history of its own.
#include "varn_codec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "varn.h"

namespace varn_cli {

namespace {

// Reads up to `size` bytes; fewer only at the end of the input or on error.
size_t readSome(FILE* in, unsigned char* dst, size_t size) {
  size_t done = 0;
  while (done < size) {
    size_t const n = std::fread(dst + done, 1, size - done, in);
    if (n == 0) break;
    done += n;
  }
  return done;
}

// True when nothing follows in `in` (peeks one byte and puts it back).
bool atEnd(FILE* in) {
  int const c = std::getc(in);
  if (c == EOF) return true;
  std::ungetc(c, in);
  return false;
}

CodecResult fail(ExitCode code, std::string message) {
  CodecResult r;
  r.code = code;
  r.message = std::move(message);
  return r;
}

std::string libraryMessage(const char* what, size_t err) {
  return std::string(what) + ": " + VARN_getErrorName(err);
}

// Compression errors as the user should read them. A level whose match finder
// this library build lacks is reported as such, not as a failure of the data.
CodecResult compressFailure(size_t err, const CodecOptions& o) {
  switch (VARN_getErrorCode(err)) {
    case VARN_errUnsupportedParameter:
    case VARN_errParameterOutOfBounds:
      return fail(kExitUsage, "compression level " + std::to_string(o.level) +
                                  " is not available in this build of the library (" + VARN_getErrorName(err) + ")");
    case VARN_errWrongSourceSize:
      return fail(kExitIo, "the input changed size while being read");
    case VARN_errOutOfMemory:
      return fail(kExitIo, "out of memory");
    default:
      return fail(kExitIo, libraryMessage("compression failed", err));
  }
}

// Owns a compression context for the duration of one frame.
struct CCtxHolder {
  VARN_CCtx* cctx = VARN_createCCtx();
  ~CCtxHolder() { VARN_freeCCtx(cctx); }
};

struct Sink {
  FILE* out;
  CodecResult& result;
  bool put(const void* data, size_t size) {
    if (out && !writeAll(out, data, size)) {
      result.code = kExitIo;
      result.message = ioMessage("write error");
      return false;
    }
    result.bytesOut += size;
    return true;
  }
};

CodecResult compressViaStream(FILE* in, uint64_t knownSize, FILE* out, const CodecOptions& o, Progress& progress) {
  CodecResult result;
  CCtxHolder h;
  if (!h.cctx) return fail(kExitIo, "out of memory");
  size_t r = VARN_CCtx_setParameter(h.cctx, VARN_p_level, o.level);
  if (!VARN_isError(r)) r = VARN_CCtx_setParameter(h.cctx, VARN_p_storeChecksum, o.checksum ? 1 : 0);
  if (!VARN_isError(r) && knownSize != kUnknownSize) r = VARN_CCtx_setPledgedSrcSize(h.cctx, knownSize);
  if (!VARN_isError(r) && o.dict) r = VARN_CCtx_loadDictionary(h.cctx, o.dict->data(), o.dict->size());
  if (VARN_isError(r)) return compressFailure(r, o);

  std::vector<unsigned char> inBuf(VARN_CStreamInSize());
  std::vector<unsigned char> outBuf(VARN_CStreamOutSize());
  Sink sink{out, result};
  bool last = false;
  while (!last) {
    size_t const n = readSome(in, inBuf.data(), inBuf.size());
    if (std::ferror(in)) return fail(kExitIo, ioMessage("read error"));
    last = n < inBuf.size() || atEnd(in);
    result.bytesIn += n;
    VARN_InBuffer input{inBuf.data(), n, 0};
    VARN_EndDirective const mode = last ? VARN_finishFrame : VARN_keepGoing;
    for (;;) {
      VARN_OutBuffer output{outBuf.data(), outBuf.size(), 0};
      size_t const left = VARN_compressStream2(h.cctx, &output, &input, mode);
      if (VARN_isError(left)) return compressFailure(left, o);
      if (!sink.put(outBuf.data(), output.pos)) return result;
      if (last ? left == 0 : input.pos == input.size) break;
    }
    progress.update(result.bytesIn, result.bytesOut);
  }
  return result;
}

// Decoder errors as the user should read them.
CodecResult decodeFailure(size_t err, const CodecOptions& o) {
  switch (VARN_getErrorCode(err)) {
    case VARN_errUnknownMagic:
      return fail(kExitData, "not in varn format");
    case VARN_errFrameNeedsTooMuchMemory:
      return fail(kExitData, std::string("the frame needs a larger window than the limit of ") +
                                 humanSize(1ull << (o.maxWindowLog ? o.maxWindowLog : 27)) +
                                 " (raise it with --memory=SIZE, up to 2GiB)");
    case VARN_errChecksumMismatch:
      return fail(kExitData, "checksum mismatch: the data is corrupt");
    case VARN_errDictionaryMismatch:
      return fail(kExitData, o.dict ? "the frame was compressed with another dictionary"
                                    : "the frame needs a dictionary (-D DICT)");
    case VARN_errCorruptDictionary:
      return fail(kExitData, "the dictionary is corrupt");
    case VARN_errOutOfMemory:
      return fail(kExitIo, "out of memory");
    default:
      return fail(kExitData, libraryMessage("corrupt frame", err));
  }
}

}  // namespace

const char* compressionEngine() { return "streaming compressor"; }

CodecResult compressStream(FILE* in, uint64_t knownSize, FILE* out, const CodecOptions& options,
                           Progress& progress) {
  return compressViaStream(in, knownSize, out, options, progress);
}

CodecResult decompressStream(FILE* in, FILE* out, const CodecOptions& o, Progress& progress) {
  CodecResult result;
  struct DCtxHolder {
    VARN_DCtx* dctx = VARN_createDCtx();
    ~DCtxHolder() { VARN_freeDCtx(dctx); }
  } h;
  if (!h.dctx) return fail(kExitIo, "out of memory");
  if (o.maxWindowLog) {
    size_t const r = VARN_DCtx_setParameter(h.dctx, VARN_dp_maxWindowLog, static_cast<int>(o.maxWindowLog));
    if (VARN_isError(r)) return fail(kExitUsage, libraryMessage("bad window limit", r));
  }
  if (o.dict) {
    size_t const r = VARN_DCtx_loadDictionary(h.dctx, o.dict->data(), o.dict->size());
    if (VARN_isError(r)) return fail(kExitData, libraryMessage("cannot load the dictionary", r));
  }
  std::vector<unsigned char> inBuf(VARN_DStreamInSize());
  std::vector<unsigned char> outBuf(VARN_DStreamOutSize());
  Sink sink{out, result};
  // `pending` is the decoder's last answer: 0 exactly when the data so far ends
  // on a frame boundary with everything flushed.
  size_t pending = 0;
  bool any = false;
  bool frameEnded = false;  // at least one frame was decoded completely
  for (;;) {
    size_t const n = readSome(in, inBuf.data(), inBuf.size());
    if (std::ferror(in)) return fail(kExitIo, ioMessage("read error"));
    if (n == 0) break;
    any = true;
    result.bytesIn += n;
    VARN_InBuffer input{inBuf.data(), n, 0};
    bool outputFull = false;
    while (input.pos < input.size || outputFull) {
      VARN_OutBuffer output{outBuf.data(), outBuf.size(), 0};
      size_t const r = VARN_decompressStream(h.dctx, &output, &input);
      if (VARN_isError(r)) {
        CodecResult f = decodeFailure(r, o);
        if (frameEnded && VARN_getErrorCode(r) == VARN_errUnknownMagic)
          f.message = "unknown data after the last frame (not in varn format)";
        f.bytesIn = result.bytesIn;
        f.bytesOut = result.bytesOut;
        return f;
      }
      if (!sink.put(outBuf.data(), output.pos)) return result;
      pending = r;
      if (r == 0) frameEnded = true;
      outputFull = output.pos == output.size;
    }
    progress.update(result.bytesIn, result.bytesOut);
  }
  if (!any) return fail(kExitData, "empty input: no frame");
  if (pending != 0) {
    CodecResult f = fail(kExitData, "truncated input: the last frame is incomplete");
    f.bytesIn = result.bytesIn;
    f.bytesOut = result.bytesOut;
    return f;
  }
  return result;
}

}  // namespace varn_cli

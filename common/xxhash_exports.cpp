// The XXH32 / XXH64 interface exported under the VARN_ prefix. Each function
// is the xxHash function of the same base name; states are allocated with the
// platform allocator, as xxHash itself does.
#include <cstdlib>

#include "common/xxhash.h"
#include "varn.h"

// Gives C callers one-shot and streaming hashing by forwarding to the inlined xxHash code, with
// each xxHash state wrapped in a struct of its own. A streaming hash runs create, reset, any
// number of updates, digest, then free; the state carries everything between these calls. Status
// codes are translated on the way out, and the canonical functions convert a finished hash to and
// from a byte form that can be stored.
struct VARN_XXH32_state_s {
  XXH32_state_t state;
};
struct VARN_XXH64_state_s {
  XXH64_state_t state;
};

// The canonical functions below cast pointers between these types, so a size mismatch must stop
// the build.
static_assert(sizeof(VARN_XXH32_canonical_t) == sizeof(XXH32_canonical_t), "canonical layout");
static_assert(sizeof(VARN_XXH64_canonical_t) == sizeof(XXH64_canonical_t), "canonical layout");

namespace {
// Anything other than XXH_OK becomes the one error code.
VARN_XXH_errorcode toCode(XXH_errorcode c) { return c == XXH_OK ? VARN_XXH_OK : VARN_XXH_ERROR; }
}  // namespace

extern "C" {

VARN_API unsigned VARN_XXH_versionNumber(void) { return XXH_versionNumber(); }

VARN_API uint32_t VARN_XXH32(const void* input, size_t length, uint32_t seed) {
  return XXH32(input, length, seed);
}
// The memory comes uninitialised from malloc, or null when that fails, so reset must run before
// the first update or digest.
VARN_API VARN_XXH32_state_t* VARN_XXH32_createState(void) {
  return static_cast<VARN_XXH32_state_t*>(std::malloc(sizeof(VARN_XXH32_state_t)));
}
// A null state is accepted, since free ignores it.
VARN_API VARN_XXH_errorcode VARN_XXH32_freeState(VARN_XXH32_state_t* state) {
  std::free(state);
  return VARN_XXH_OK;
}
VARN_API void VARN_XXH32_copyState(VARN_XXH32_state_t* dst, const VARN_XXH32_state_t* src) {
  XXH32_copyState(&dst->state, &src->state);
}
// A null state is reported as an error here and in update; copyState and digest have no such check
// and need valid pointers.
VARN_API VARN_XXH_errorcode VARN_XXH32_reset(VARN_XXH32_state_t* state, uint32_t seed) {
  return state ? toCode(XXH32_reset(&state->state, seed)) : VARN_XXH_ERROR;
}
VARN_API VARN_XXH_errorcode VARN_XXH32_update(VARN_XXH32_state_t* state, const void* input, size_t length) {
  return state ? toCode(XXH32_update(&state->state, input, length)) : VARN_XXH_ERROR;
}
VARN_API uint32_t VARN_XXH32_digest(const VARN_XXH32_state_t* state) { return XXH32_digest(&state->state); }
// Canonical form is big-endian on every platform: 0x01020304 is stored as bytes 01 02 03 04.
VARN_API void VARN_XXH32_canonicalFromHash(VARN_XXH32_canonical_t* dst, uint32_t hash) {
  XXH32_canonicalFromHash(reinterpret_cast<XXH32_canonical_t*>(dst), hash);
}
VARN_API uint32_t VARN_XXH32_hashFromCanonical(const VARN_XXH32_canonical_t* src) {
  return XXH32_hashFromCanonical(reinterpret_cast<const XXH32_canonical_t*>(src));
}

VARN_API uint64_t VARN_XXH64(const void* input, size_t length, uint64_t seed) {
  return XXH64(input, length, seed);
}
VARN_API VARN_XXH64_state_t* VARN_XXH64_createState(void) {
  return static_cast<VARN_XXH64_state_t*>(std::malloc(sizeof(VARN_XXH64_state_t)));
}
VARN_API VARN_XXH_errorcode VARN_XXH64_freeState(VARN_XXH64_state_t* state) {
  std::free(state);
  return VARN_XXH_OK;
}
VARN_API void VARN_XXH64_copyState(VARN_XXH64_state_t* dst, const VARN_XXH64_state_t* src) {
  XXH64_copyState(&dst->state, &src->state);
}
VARN_API VARN_XXH_errorcode VARN_XXH64_reset(VARN_XXH64_state_t* state, uint64_t seed) {
  return state ? toCode(XXH64_reset(&state->state, seed)) : VARN_XXH_ERROR;
}
VARN_API VARN_XXH_errorcode VARN_XXH64_update(VARN_XXH64_state_t* state, const void* input, size_t length) {
  return state ? toCode(XXH64_update(&state->state, input, length)) : VARN_XXH_ERROR;
}
// The state is only read, so more updates may follow a digest.
VARN_API uint64_t VARN_XXH64_digest(const VARN_XXH64_state_t* state) { return XXH64_digest(&state->state); }
VARN_API void VARN_XXH64_canonicalFromHash(VARN_XXH64_canonical_t* dst, uint64_t hash) {
  XXH64_canonicalFromHash(reinterpret_cast<XXH64_canonical_t*>(dst), hash);
}
VARN_API uint64_t VARN_XXH64_hashFromCanonical(const VARN_XXH64_canonical_t* src) {
  return XXH64_hashFromCanonical(reinterpret_cast<const XXH64_canonical_t*>(src));
}

}  // extern "C"

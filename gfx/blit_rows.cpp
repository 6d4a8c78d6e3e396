/*
 * Chooses which set of row routines draws the blits, and holds the scalar set that works on any
 * processor. supported_sets lists what this machine can run, and chosen_set settles on one at
 * first use and keeps it. blit_rows looks up the mode's routine in that set and calls it, while
 * blit_row_variants lists the routines of every supported set side by side.
 */
#include "gfx/blit_rows.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gfx::detail {
namespace {

// The alpha argument is unnamed because the mode has no use for it; it is there to fit RowRoutine.
// Steps go by pitch, so bytes past the w pixels of a row stay as they were.
void transparent_scalar(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h,
                        std::int32_t src_pitch, std::int32_t dst_pitch, std::int32_t) {
    for (std::int32_t y = 0; y < h; ++y, src += src_pitch, dst += dst_pitch) {
        for (std::int32_t x = 0; x < w; ++x) transparent_pixel(src + 4 * x, dst + 4 * x);
    }
}

void blend_scalar(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h, std::int32_t src_pitch,
                  std::int32_t dst_pitch, std::int32_t alpha) {
    // Only an exact 0 goes this way. Alpha 256 has the same low byte but blends with k = 1.
    if (alpha == 0) return transparent_scalar(src, dst, w, h, src_pitch, dst_pitch, alpha);
    const int k = blend_factor(alpha);
    for (std::int32_t y = 0; y < h; ++y, src += src_pitch, dst += dst_pitch) {
        for (std::int32_t x = 0; x < w; ++x) blend_pixel(src + 4 * x, dst + 4 * x, k);
    }
}

// With alpha 128, a source byte of 100 adds 50, so a target byte of 220 would reach 270 and stops
// at 255.
void add_scalar(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h, std::int32_t src_pitch,
                std::int32_t dst_pitch, std::int32_t alpha) {
    const int k = add_factor(alpha);
    for (std::int32_t y = 0; y < h; ++y, src += src_pitch, dst += dst_pitch) {
        for (std::int32_t x = 0; x < w; ++x) add_pixel(src + 4 * x, dst + 4 * x, k);
    }
}

// The weight is each source pixel's own alpha byte, not the argument. It is divided by 256, so
// even alpha 255 falls just short of a full copy: 255 over 0 gives 254.
void alpha_scalar(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h, std::int32_t src_pitch,
                  std::int32_t dst_pitch, std::int32_t) {
    for (std::int32_t y = 0; y < h; ++y, src += src_pitch, dst += dst_pitch) {
        for (std::int32_t x = 0; x < w; ++x) alpha_pixel(src + 4 * x, dst + 4 * x);
    }
}

// Ordered from the scalar set to the widest, as chosen_set takes the last entry; a new set belongs
// at its rank. The vector is static, so the returned span stays valid.
std::span<const RowSet* const> supported_sets() {
    static const std::vector<const RowSet*> sets = [] {
        std::vector<const RowSet*> found{&scalar_rows};
#if defined(__x86_64__) || defined(__i386__)
        // Needed before the feature tests in case this runs during static initialisation.
        __builtin_cpu_init();
        if (__builtin_cpu_supports("sse2")) found.push_back(&sse2_rows);
        if (__builtin_cpu_supports("avx2")) found.push_back(&avx2_rows);
        // Both features are required: 512-bit byte and word operations come with BW, not with F.
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) found.push_back(&avx512_rows);
#elif defined(__aarch64__)
        found.push_back(&neon_rows);
#elif defined(__wasm_simd128__)
        // WebAssembly has no run-time choice: a build with SIMD runs on
        // engines that have it.
        found.push_back(&simd128_rows);
#endif
        return found;
    }();
    return sets;
}

const RowSet& chosen_set() {
    // Decided once; the environment is read before any drawing can happen.
    static const RowSet* const chosen = [] {
        const char* force = std::getenv("GFX_FORCE_SCALAR");
        // Only the exact text "1" forces scalar; an unset variable or another value leaves the
        // choice to the processor.
        if (force != nullptr && std::strcmp(force, "1") == 0) return &scalar_rows;
        return supported_sets().back();
    }();
    return *chosen;
}

constexpr std::array<BlitMode, 5> all_modes{BlitMode::Copy, BlitMode::Transparent, BlitMode::Blend, BlitMode::Add,
                                            BlitMode::Alpha};

}  // namespace

void copy_rows(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h, std::int32_t src_pitch,
               std::int32_t dst_pitch, std::int32_t) {
    // Without this test a negative w or h would turn into a huge size_t length for memcpy; the
    // loops of the other scalar routines simply would not run.
    if (w <= 0 || h <= 0) return;
    const auto bytes = static_cast<std::size_t>(w) * 4;
    // Rows that follow each other without a gap in both (a whole Image onto
    // a whole page of its width) are one block, which the C library copies
    // faster than row by row.
    if (src_pitch == dst_pitch && static_cast<std::size_t>(src_pitch) == bytes) {
        std::memcpy(dst, src, bytes * static_cast<std::size_t>(h));
        return;
    }
    for (std::int32_t y = 0; y < h; ++y, src += src_pitch, dst += dst_pitch) std::memcpy(dst, src, bytes);
}

// The routines share one type, so a swapped pair would still compile; their order must follow the
// fields of RowSet.
const RowSet scalar_rows{"scalar", copy_rows, transparent_scalar, blend_scalar, add_scalar, alpha_scalar};

RowRoutine row_set_routine(const RowSet& set, BlitMode mode) {
    switch (mode) {
        case BlitMode::Transparent: return set.transparent;
        case BlitMode::Copy: return set.copy;
        case BlitMode::Alpha: return set.alpha;
        case BlitMode::Add: return set.add;
        case BlitMode::Blend: return set.blend;
    }
    // Reached by a value cast to BlitMode that names no mode; blit_rows then draws nothing.
    return nullptr;
}

// One entry per set and mode, so ten with scalar and SSE2 alone. GFX_FORCE_SCALAR does not shorten
// the list, since it is built from supported_sets and not from the chosen set.
std::span<const RowVariant> blit_row_variants() {
    static const std::vector<RowVariant> variants = [] {
        std::vector<RowVariant> list;
        for (const RowSet* set : supported_sets()) {
            for (BlitMode mode : all_modes) list.push_back({set->name, mode, row_set_routine(*set, mode)});
        }
        return list;
    }();
    return variants;
}

const char* blit_rows_active_set() { return chosen_set().name; }

RowRoutine blit_rows_routine(BlitMode mode) { return row_set_routine(chosen_set(), mode); }

void blit_rows(BlitMode mode, const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h,
               std::int32_t src_pitch, std::int32_t dst_pitch, std::int32_t alpha) {
    const RowRoutine routine = blit_rows_routine(mode);
    // Sizes are checked here once, so a routine reached this way gets at least one pixel.
    if (routine != nullptr && w > 0 && h > 0) routine(src, dst, w, h, src_pitch, dst_pitch, alpha);
}

}  // namespace gfx::detail

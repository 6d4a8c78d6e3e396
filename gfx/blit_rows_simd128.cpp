#include "gfx/blit_rows.hpp"

#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

namespace gfx::detail {
namespace {

// Written for WebAssembly's own operations rather than translated from SSE2:
// the byte arithmetic is two channels per 16-bit lane (even bytes masked,
// odd bytes shifted down) with plain shifts, masks and multiplies, which the
// engines compile one to one, where an 8-to-16-bit unpack, a high-half
// multiply or a byte movemask takes several instructions. The key's pixels are
// taken from the target with a bitselect. Only the modes that multiply skip
// a vector that is all key, tested with i32x4.bitmask (one instruction where
// all_true takes three): there the skip saves a fifth of Blend's and Add's
// time on pictures with a quarter of key in runs; for Transparent and Add 255
// the branch costs about what it saves, and Alpha has no key (see
// bench/blit_bench.cpp, rows/).

template <class Op>
void for_rows(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h, std::int32_t src_pitch,
              std::int32_t dst_pitch, const Op& op) {
    for (std::int32_t y = 0; y < h; ++y, src += src_pitch, dst += dst_pitch) {
        std::int32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            op.four(src + 4 * x, dst + 4 * x);
            op.four(src + 4 * x + 16, dst + 4 * x + 16);
        }
        for (; x + 4 <= w; x += 4) op.four(src + 4 * x, dst + 4 * x);
        for (; x < w; ++x) op.one(src + 4 * x, dst + 4 * x);
    }
}

inline v128_t load(const std::uint8_t* p) { return wasm_v128_load(p); }
inline void store(std::uint8_t* p, v128_t v) { wasm_v128_store(p, v); }

// All ones in the 32-bit lanes that hold the transparent key.
inline v128_t key_lanes(v128_t s) {
    return wasm_i32x4_eq(wasm_v128_and(s, wasm_i32x4_splat(static_cast<std::int32_t>(rgb_mask))),
                         wasm_i32x4_splat(static_cast<std::int32_t>(key_rgb)));
}

// key lanes from d, the others from v.
inline v128_t keep_keyed(v128_t key, v128_t d, v128_t v) { return wasm_v128_bitselect(d, v, key); }

inline v128_t even_bytes(v128_t v) { return wasm_v128_and(v, wasm_i16x8_splat(0x00FF)); }
inline v128_t odd_bytes_down(v128_t v) { return wasm_u16x8_shr(v, 8); }
inline v128_t odd_bytes_in_place(v128_t v) { return wasm_v128_andnot(v, wasm_i16x8_splat(0x00FF)); }

// d + floor((s - d) * k / 256) in every byte, k (0..256) in each 16-bit
// lane, computed as (d * 256 + (s - d) * k) >> 8. The true sum is
// d * (256 - k) + s * k, within 0..65280, so the 16-bit lanes may wrap on
// the way (they do once k >= 129) and the sum still comes out exact. The odd
// bytes' d * 256 is d in place, and their result is the sum's high byte.
inline v128_t mix_bytes(v128_t s, v128_t d, v128_t k16) {
    const v128_t even = wasm_u16x8_shr(
        wasm_i16x8_add(wasm_i16x8_shl(d, 8), wasm_i16x8_mul(wasm_i16x8_sub(even_bytes(s), even_bytes(d)), k16)), 8);
    const v128_t odd = odd_bytes_in_place(
        wasm_i16x8_add(odd_bytes_in_place(d), wasm_i16x8_mul(wasm_i16x8_sub(odd_bytes_down(s), odd_bytes_down(d)), k16)));
    return wasm_v128_or(even, odd);
}

// floor(s * k / 256) in every byte, k (0..255) in each 16-bit lane; s * k
// is at most 65025, so it fits an unsigned 16-bit lane.
inline v128_t scale_bytes(v128_t s, v128_t k16) {
    const v128_t even = wasm_u16x8_shr(wasm_i16x8_mul(even_bytes(s), k16), 8);
    const v128_t odd = odd_bytes_in_place(wasm_i16x8_mul(odd_bytes_down(s), k16));
    return wasm_v128_or(even, odd);
}

struct TransparentOp {
    void four(const std::uint8_t* s, std::uint8_t* d) const {
        const v128_t v = load(s);
        const v128_t key = key_lanes(v);
        store(d, keep_keyed(key, load(d), wasm_v128_and(v, wasm_i32x4_splat(static_cast<std::int32_t>(rgb_mask)))));
    }
    void one(const std::uint8_t* s, std::uint8_t* d) const { transparent_pixel(s, d); }
};

struct OpaqueBlendOp {  // k = 256: d = s except the key
    void four(const std::uint8_t* s, std::uint8_t* d) const {
        const v128_t v = load(s);
        const v128_t key = key_lanes(v);
        store(d, keep_keyed(key, load(d), v));
    }
    void one(const std::uint8_t* s, std::uint8_t* d) const { blend_pixel(s, d, 256); }
};

struct BlendOp {
    v128_t k16;
    int k;
    void four(const std::uint8_t* s, std::uint8_t* d) const {
        const v128_t v = load(s);
        const v128_t key = key_lanes(v);
        if (wasm_i32x4_bitmask(key) == 0xF) return;
        const v128_t t = load(d);
        store(d, keep_keyed(key, t, mix_bytes(v, t, k16)));
    }
    void one(const std::uint8_t* s, std::uint8_t* d) const { blend_pixel(s, d, k); }
};

// floor(s * 255 / 256) is s - 1 for s >= 1 and 0 for 0: a saturating
// subtract of one, so Add with alpha 255 needs no multiply.
struct Add255Op {
    void four(const std::uint8_t* s, std::uint8_t* d) const {
        const v128_t v = load(s);
        const v128_t key = key_lanes(v);
        const v128_t t = load(d);
        const v128_t sum = wasm_u8x16_add_sat(t, wasm_u8x16_sub_sat(v, wasm_i8x16_splat(1)));
        store(d, keep_keyed(key, t, sum));
    }
    void one(const std::uint8_t* s, std::uint8_t* d) const { add_pixel(s, d, 255); }
};

struct AddOp {
    v128_t k16;
    int k;
    void four(const std::uint8_t* s, std::uint8_t* d) const {
        const v128_t v = load(s);
        const v128_t key = key_lanes(v);
        if (wasm_i32x4_bitmask(key) == 0xF) return;
        const v128_t t = load(d);
        store(d, keep_keyed(key, t, wasm_u8x16_add_sat(t, scale_bytes(v, k16))));
    }
    void one(const std::uint8_t* s, std::uint8_t* d) const { add_pixel(s, d, k); }
};

// Each pixel's own alpha (byte 3) as k in both 16-bit lanes of its word.
struct AlphaOp {
    void four(const std::uint8_t* s, std::uint8_t* d) const {
        const v128_t v = load(s);
        const v128_t a = wasm_u32x4_shr(v, 24);
        const v128_t k16 = wasm_v128_or(a, wasm_i32x4_shl(a, 16));
        store(d, mix_bytes(v, load(d), k16));
    }
    void one(const std::uint8_t* s, std::uint8_t* d) const { alpha_pixel(s, d); }
};

void transparent_simd128(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h,
                         std::int32_t src_pitch, std::int32_t dst_pitch, std::int32_t) {
    for_rows(src, dst, w, h, src_pitch, dst_pitch, TransparentOp{});
}

void blend_simd128(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h,
                   std::int32_t src_pitch, std::int32_t dst_pitch, std::int32_t alpha) {
    if (alpha == 0) return for_rows(src, dst, w, h, src_pitch, dst_pitch, TransparentOp{});
    const int k = blend_factor(alpha);
    if (k == 256) return for_rows(src, dst, w, h, src_pitch, dst_pitch, OpaqueBlendOp{});
    for_rows(src, dst, w, h, src_pitch, dst_pitch, BlendOp{wasm_i16x8_splat(static_cast<std::int16_t>(k)), k});
}

void add_simd128(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h, std::int32_t src_pitch,
                 std::int32_t dst_pitch, std::int32_t alpha) {
    const int k = add_factor(alpha);
    if (k == 0) return;
    if (k == 255) return for_rows(src, dst, w, h, src_pitch, dst_pitch, Add255Op{});
    for_rows(src, dst, w, h, src_pitch, dst_pitch, AddOp{wasm_i16x8_splat(static_cast<std::int16_t>(k)), k});
}

void alpha_simd128(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h,
                   std::int32_t src_pitch, std::int32_t dst_pitch, std::int32_t) {
    for_rows(src, dst, w, h, src_pitch, dst_pitch, AlphaOp{});
}

}  // namespace

const RowSet simd128_rows{"simd128", copy_rows, transparent_simd128, blend_simd128, add_simd128, alpha_simd128};

}  // namespace gfx::detail

#endif

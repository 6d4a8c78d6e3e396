#include "gfx/blit_rows.hpp"

#if defined(__aarch64__)

#include <arm_neon.h>

namespace gfx::detail {
namespace {

// Four pixels at a time; the pixels that do not fill a vector at the end of a
// row go through the shared one-pixel formula.
template <class Op>
void for_rows(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h, std::int32_t src_pitch,
              std::int32_t dst_pitch, const Op& op) {
    for (std::int32_t y = 0; y < h; ++y, src += src_pitch, dst += dst_pitch) {
        std::int32_t x = 0;
        for (; x + 4 <= w; x += 4) op.four(src + 4 * x, dst + 4 * x);
        for (; x < w; ++x) op.one(src + 4 * x, dst + 4 * x);
    }
}

// Byte loads and stores: a row may start at any byte address.
inline uint8x16_t load(const std::uint8_t* p) { return vld1q_u8(p); }
inline void store(std::uint8_t* p, uint8x16_t v) { vst1q_u8(p, v); }

// All ones in the 32-bit lanes that hold the transparent key.
inline uint32x4_t key_lanes(uint8x16_t s) {
    return vceqq_u32(vandq_u32(vreinterpretq_u32_u8(s), vdupq_n_u32(rgb_mask)), vdupq_n_u32(key_rgb));
}
inline bool all_key(uint32x4_t key) { return vminvq_u32(key) != 0; }
inline bool no_key(uint32x4_t key) { return vmaxvq_u32(key) == 0; }

// key lanes from d, the others from v.
inline uint8x16_t keep_keyed(uint32x4_t key, uint8x16_t d, uint8x16_t v) {
    return vbslq_u8(vreinterpretq_u8_u32(key), d, v);
}

// d + floor((s - d) * k / 256) on bytes widened to 16-bit lanes, computed as
// (d * 256 + (s - d) * k) >> 8. The true sum lies in 0..65535, so the 16-bit
// product may wrap (it does once k >= 129) and the sum still comes out exact.
inline uint16x8_t mix16(uint16x8_t s16, uint16x8_t d16, uint16x8_t k16) {
    return vshrq_n_u16(vmlaq_u16(vshlq_n_u16(d16, 8), vsubq_u16(s16, d16), k16), 8);
}

// The mix of all sixteen bytes, with one factor per byte in k (0..256 as
// 16-bit lanes, low and high halves).
inline uint8x16_t mix(uint8x16_t s, uint8x16_t d, uint16x8_t k_lo, uint16x8_t k_hi) {
    const uint16x8_t lo = mix16(vmovl_u8(vget_low_u8(s)), vmovl_u8(vget_low_u8(d)), k_lo);
    const uint16x8_t hi = mix16(vmovl_high_u8(s), vmovl_high_u8(d), k_hi);
    return vcombine_u8(vmovn_u16(lo), vmovn_u16(hi));
}

struct TransparentOp {
    // Skip the vector when it is all key and skip reading d when it has none:
    // key pixels come in runs in real pictures.
    void four(const std::uint8_t* s, std::uint8_t* d) const {
        const uint8x16_t v = load(s);
        const uint32x4_t key = key_lanes(v);
        if (all_key(key)) return;
        const uint8x16_t out = vreinterpretq_u8_u32(vandq_u32(vreinterpretq_u32_u8(v), vdupq_n_u32(rgb_mask)));
        store(d, no_key(key) ? out : keep_keyed(key, load(d), out));
    }
    void one(const std::uint8_t* s, std::uint8_t* d) const { transparent_pixel(s, d); }
};

struct OpaqueBlendOp {  // k = 256: d = s except the key
    void four(const std::uint8_t* s, std::uint8_t* d) const {
        const uint8x16_t v = load(s);
        const uint32x4_t key = key_lanes(v);
        if (all_key(key)) return;
        store(d, no_key(key) ? v : keep_keyed(key, load(d), v));
    }
    void one(const std::uint8_t* s, std::uint8_t* d) const { blend_pixel(s, d, 256); }
};

struct BlendOp {
    int k;
    void four(const std::uint8_t* s, std::uint8_t* d) const {
        const uint8x16_t v = load(s);
        const uint32x4_t key = key_lanes(v);
        if (all_key(key)) return;
        const uint8x16_t t = load(d);
        const uint16x8_t k16 = vdupq_n_u16(static_cast<std::uint16_t>(k));
        store(d, keep_keyed(key, t, mix(v, t, k16, k16)));
    }
    void one(const std::uint8_t* s, std::uint8_t* d) const { blend_pixel(s, d, k); }
};

// floor(s * 255 / 256) is s - 1 for s >= 1 and 0 for 0: a saturating
// subtract of one, so Add with alpha 255 needs no multiply.
struct Add255Op {
    void four(const std::uint8_t* s, std::uint8_t* d) const {
        const uint8x16_t v = load(s);
        const uint32x4_t key = key_lanes(v);
        if (all_key(key)) return;
        const uint8x16_t t = load(d);
        store(d, keep_keyed(key, t, vqaddq_u8(t, vqsubq_u8(v, vdupq_n_u8(1)))));
    }
    void one(const std::uint8_t* s, std::uint8_t* d) const { add_pixel(s, d, 255); }
};

// floor(s * k / 256): the 16-bit product (at most 255 x 254) shifted down
// and narrowed in one step.
struct AddOp {
    int k;
    void four(const std::uint8_t* s, std::uint8_t* d) const {
        const uint8x16_t v = load(s);
        const uint32x4_t key = key_lanes(v);
        if (all_key(key)) return;
        const uint8x16_t t = load(d);
        const uint8x8_t k8 = vdup_n_u8(static_cast<std::uint8_t>(k));
        const uint8x8_t lo = vshrn_n_u16(vmull_u8(vget_low_u8(v), k8), 8);
        const uint8x8_t hi = vshrn_n_u16(vmull_high_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(k))), 8);
        store(d, keep_keyed(key, t, vqaddq_u8(t, vcombine_u8(lo, hi))));
    }
    void one(const std::uint8_t* s, std::uint8_t* d) const { add_pixel(s, d, k); }
};

struct AlphaOp {
    void four(const std::uint8_t* s, std::uint8_t* d) const {
        const uint8x16_t v = load(s);
        // Source alpha 0 everywhere leaves d as it is.
        if (vmaxvq_u32(vshrq_n_u32(vreinterpretq_u32_u8(v), 24)) == 0) return;
        const uint8x16_t t = load(d);
        // Each pixel's alpha byte over its four bytes.
        constexpr std::uint8_t spread[16] = {3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15};
        const uint8x16_t a = vqtbl1q_u8(v, vld1q_u8(spread));
        store(d, mix(v, t, vmovl_u8(vget_low_u8(a)), vmovl_high_u8(a)));
    }
    void one(const std::uint8_t* s, std::uint8_t* d) const { alpha_pixel(s, d); }
};

void transparent_neon(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h,
                      std::int32_t src_pitch, std::int32_t dst_pitch, std::int32_t) {
    for_rows(src, dst, w, h, src_pitch, dst_pitch, TransparentOp{});
}

void blend_neon(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h, std::int32_t src_pitch,
                std::int32_t dst_pitch, std::int32_t alpha) {
    if (alpha == 0) return for_rows(src, dst, w, h, src_pitch, dst_pitch, TransparentOp{});
    const int k = blend_factor(alpha);
    if (k == 256) return for_rows(src, dst, w, h, src_pitch, dst_pitch, OpaqueBlendOp{});
    for_rows(src, dst, w, h, src_pitch, dst_pitch, BlendOp{k});
}

void add_neon(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h, std::int32_t src_pitch,
              std::int32_t dst_pitch, std::int32_t alpha) {
    const int k = add_factor(alpha);
    if (k == 0) return;
    if (k == 255) return for_rows(src, dst, w, h, src_pitch, dst_pitch, Add255Op{});
    for_rows(src, dst, w, h, src_pitch, dst_pitch, AddOp{k});
}

void alpha_neon(const std::uint8_t* src, std::uint8_t* dst, std::int32_t w, std::int32_t h, std::int32_t src_pitch,
                std::int32_t dst_pitch, std::int32_t) {
    for_rows(src, dst, w, h, src_pitch, dst_pitch, AlphaOp{});
}

}  // namespace

const RowSet neon_rows{"neon", copy_rows, transparent_neon, blend_neon, add_neon, alpha_neon};

}  // namespace gfx::detail

#endif

// Whether a screen pixel shows a given page pixel, for tests of scaled pages.
#pragma once

namespace test_support {

// Whether output pixel `at` (counted from the page's edge on the output) of
// a page of `page_size` pixels shown `size` pixels wide shows part of page
// pixel p: its span [at, at + 1) maps onto page positions overlapping [p, p + 1).
inline bool covers(int at, int p, int size, int page_size) {
    return at >= 0 && at < size && at * page_size < (p + 1) * size && (at + 1) * page_size > p * size;
}

}  // namespace test_support

#include "platform/editor/largearray.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <algorithm>
#include <cstdint>

namespace halvex {
namespace {

// Every way the array changes its block (a small block grown, a small one
// copied into a mapping, a mapping remapped larger, a mapping copied back
// into a small block) keeps the values, at sizes around the point where it
// becomes a mapping and around whole huge pages.
TEST(LargeArray, KeepsItsValuesAcrossEveryKindOfBlock)
{
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    constexpr std::size_t kPerHuge = kHuge / sizeof(qint64);
    const std::size_t steps[][2] = {
        {100, 1000},                              // small, grown in place
        {1000, kPerHuge - 1},                     // small, just below a mapping
        {kPerHuge - 1, kPerHuge},                 // small into a mapping
        {kPerHuge, kPerHuge + 1},                 // a mapping past a huge page
        {kPerHuge + 1, 5 * kPerHuge + 3},         // a mapping remapped larger
        {5 * kPerHuge + 3, kPerHuge - 1},         // back into a small block
        {3 * kPerHuge, 2 * kPerHuge},             // a mapping made smaller
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(::testing::Message() << step[0] << " -> " << step[1]);
        LargeArray<qint64> a;
        a.resize(step[0]);
        for (std::size_t i = 0; i < step[0]; ++i)
            a[i] = qint64(i * 2654435761u);
        if (step[1] < step[0]) {
            a.resize(step[1]);
            a.shrink_to_fit();
        } else {
            a.resize(step[1]);
        }
        ASSERT_EQ(a.size(), step[1]);
        const std::size_t kept = std::min(step[0], step[1]);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < kept; ++i)
            wrong += a[i] != qint64(i * 2654435761u);
        EXPECT_EQ(wrong, 0u);
        // The whole room can be written, up to its last value.
        for (std::size_t i = kept; i < a.size(); ++i)
            a[i] = -1;
        EXPECT_EQ(a[a.size() - 1], step[1] > kept ? -1 : qint64((step[1] - 1) * 2654435761u));
        LargeArray<qint64> moved = std::move(a);
        EXPECT_EQ(moved.size(), step[1]);
        EXPECT_EQ(moved[0], 0);
    }
}

// A mapping made fresh sits on a huge page boundary and covers whole huge
// pages, so that no part of it is touched for the first time in small pages.
TEST(LargeArray, FreshMappingCoversWholeHugePages)
{
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    for (const std::size_t count : {std::size_t(kHuge / 8), std::size_t(kHuge / 8 * 3 + 5)}) {
        LargeArray<qint64> a;
        a.resize(count);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.begin()) % kHuge, 0u) << count;
        a[count - 1] = 7;
        EXPECT_EQ(a[count - 1], 7);
    }
}

} // namespace
} // namespace halvex

/*
 * Checks that AllocateRaster returns cleared, line-first storage, accepts empty sizes and refuses
 * negative or oversized ones, and that a raster can be moved.
 */
#include <gtest/gtest.h>

#include "raster/Raster.h"

TEST(AllocateRaster, IsZeroFilledAndKnowsItsSize)
{
    // Columns come first here, whereas indexing takes the line first.
    Raster r = AllocateRaster(7, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.Lines(), 3);
    EXPECT_EQ(r.Columns(), 7);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 7; ++j)
            EXPECT_EQ(r[i][j], 0);
    r[2][6] = 9;
    EXPECT_EQ(r.Data()[2 * 7 + 6], 9);  // line-first, one line after another
}

TEST(AllocateRaster, EmptySizesAreRastersAndBadSizesAreNot)
{
    EXPECT_TRUE(AllocateRaster(0, 0));
    EXPECT_TRUE(AllocateRaster(5, 0));
    EXPECT_TRUE(AllocateRaster(0, 5));
    EXPECT_FALSE(AllocateRaster(-1, 5));
    EXPECT_FALSE(AllocateRaster(5, -1));
    // 65536 x 65536 = 2^32 samples: beyond the maximum, refused without allocating.
    EXPECT_FALSE(AllocateRaster(65536, 65536));
}

TEST(AllocateRaster, SecondRasterIsNewAndZero)
{
    Raster a = AllocateRaster(4, 4);
    a.Fill(200);
    Raster b = AllocateRaster(4, 4);
    EXPECT_EQ(b[3][3], 0);
    // Move assignment must replace the zeros b already owns with the samples of a.
    b = std::move(a);
    EXPECT_EQ(b[0][0], 200);
}

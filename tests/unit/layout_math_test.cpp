// The Stage, font heights and the placement arithmetic of the screens.
#include <gtest/gtest.h>

#include "engine/placement.h"

TEST(Stage, ScalesWithResolution) {
  struct Case { uint32_t dpi; int32_t width, height; };
  for (const Case c : {Case{96, 800, 600}, Case{120, 1000, 750}, Case{144, 1200, 900}}) {
    const Box stage = StageBox(c.dpi, c.dpi, 2000, 2000);
    EXPECT_EQ(stage.Width, c.width) << c.dpi;
    EXPECT_EQ(stage.Height, c.height) << c.dpi;
  }
}

TEST(Stage, CentredInTheClientAreaAndNeverShrunk) {
  EXPECT_EQ(StageBox(96, 96, 1024, 768), (Box{112, 84, 800, 600}));
  EXPECT_EQ(StageBox(96, 96, 800, 480), (Box{0, -60, 800, 600}));
  // An odd difference rounds toward minus infinity.
  EXPECT_EQ(StageBox(96, 96, 799, 599).X, -1);
  EXPECT_EQ(StageBox(96, 96, 799, 599).Y, -1);
}

TEST(Fonts, HeightForEveryPointSize) {
  const int32_t at96[8] = {-11, -13, -16, -19, -21, -24, -32, -64};
  const int32_t at120[8] = {-13, -17, -20, -23, -27, -30, -40, -80};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(FontHeight(FontPoints[i], 96), at96[i]) << FontPoints[i] << " pt at 96 dpi";
    EXPECT_EQ(FontHeight(FontPoints[i], 120), at120[i]) << FontPoints[i] << " pt at 120 dpi";
  }
  // 12 pt at 96 dpi is exactly 16.5 pixels before truncation.
  EXPECT_EQ(FontHeight(12, 96), -16);
}

TEST(Placement, ContinueButtonCentredOnTheStageBottom) {
  EXPECT_EQ(ContinueButtonBox({112, 84, 800, 600}, 60, 7, 19), (Box{468, 646, 88, 38}));
}

TEST(Placement, ScaleRowOfSevenButtons) {
  const ScaleRowGeometry row = ScaleRow(112, 800, 7, 18, 4);
  EXPECT_EQ(row.Step, 34);
  EXPECT_EQ(row.Total, 298);
  EXPECT_EQ(row.Start, 363);
  const int32_t expected[7] = {397, 431, 465, 499, 533, 567, 601};
  for (uint32_t k = 1; k <= 7; ++k) EXPECT_EQ(row.ButtonX(k), expected[k - 1]) << "button " << k;
}

TEST(Placement, OptionAsWideAsItsTextUnlessItFilledTheColumn) {
  const int32_t margin = OptionMargin(13, 2, 7);
  EXPECT_EQ(margin, 22);
  EXPECT_EQ(OptionWidth(100, 778, margin, 800), 122);
  EXPECT_EQ(OptionWidth(778, 778, margin, 800), 800);
}

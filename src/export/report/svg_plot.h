#pragma once
// Plots of the page as inline SVG: a value axis with round ticks, bars,
// boxes and their labels, written through the page's HtmlWriter.
#include <string>

#include "export/report/html_writer.h"
#include "export/report/report_summary.h"

// Okabe-Ito colours: told apart with every common colour-vision deficiency.
inline constexpr const char* kBlue = "#0072B2";
inline constexpr const char* kSkyBlue = "#56B4E9";
inline constexpr const char* kOrange = "#E69F00";
inline constexpr const char* kGreen = "#009E73";
inline constexpr const char* kVermillion = "#D55E00";

// A value axis with round tick steps.
struct Axis {
  double Min, Max, Step;
};

// An axis from low to high in about `ticks` steps of 1, 2, 2.5 or 5 times a power of ten.
Axis RoundAxis(double low, double high, int ticks);
// An axis of counts up to highest, in whole steps.
Axis CountAxis(uint64_t highest);

// A plot area of an SVG: categories (or a value axis) across, values up.
struct Plot {
  double Left, Top, Width, Height;
  Axis Y;
  int Categories;
  double YAt(double v) const { return Top + Height * (Y.Max - v) / (Y.Max - Y.Min); }
  double Slot() const { return Width / Categories; }
  double XAt(int category) const { return Left + Slot() * (category + 0.5); }
  double Bottom() const { return Top + Height; }
};

void OpenSvg(HtmlWriter& h, int width, int height, const std::string& id, const std::string& title);
// Grid lines, tick labels and the rotated title of the value axis.
void WriteYAxis(HtmlWriter& h, const Plot& p, const char* title);
void WriteCategoryLabel(HtmlWriter& h, const Plot& p, int category, const std::string& first,
                        const std::string& second);
void WriteXTitle(HtmlWriter& h, const Plot& p, double y, const std::string& title);
// A rectangle with its tooltip.
void WriteRect(HtmlWriter& h, double x, double y, double width, double height, const char* fill,
               const std::string& tip);
void WriteLine(HtmlWriter& h, double x1, double y1, double x2, double y2, const char* colour, double width);
void WriteBox(HtmlWriter& h, const Plot& p, int category, const Box& b, const char* fill, const std::string& tip);
void WriteLegendKey(HtmlWriter& h, const char* colour, const char* text);

#include "export/report/svg_plot.h"

#include <algorithm>
#include <cmath>

Axis RoundAxis(double low, double high, int ticks) {
  if (!(high > low)) high = low + 1;
  const double raw = (high - low) / ticks;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * magnitude;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (m * magnitude >= raw) {
      step = m * magnitude;
      break;
    }
  }
  return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

void OpenSvg(HtmlWriter& h, int width, int height, const std::string& id, const std::string& title) {
  h.Put("<svg viewBox=\"0 0 %d %d\" width=\"%d\" height=\"%d\" role=\"img\" aria-labelledby=\"%s-title\">", width,
        height, width, height, id.c_str());
  h.Put("<title id=\"%s-title\">", id.c_str());
  h.Text(title);
  h.Raw("</title>\n");
}

namespace {

// The decimals a tick step needs: 0.25 two, 2.5 one, 5 none.
int DecimalsOf(double step) {
  int decimals = 0;
  while (decimals < 3 && std::fabs(step * std::pow(10, decimals) - std::round(step * std::pow(10, decimals))) > 1e-6) {
    ++decimals;
  }
  return decimals;
}

}  // namespace

void WriteYAxis(HtmlWriter& h, const Plot& p, const char* title) {
  const int decimals = DecimalsOf(p.Y.Step);
  for (double v = p.Y.Min; v <= p.Y.Max + p.Y.Step / 1000; v += p.Y.Step) {
    const double y = p.YAt(v);
    h.Put("<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", p.Left, y, p.Left + p.Width, y);
    h.Put("<text class=\"small\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", p.Left - 5, y + 4,
          Fixed(v, decimals).c_str());
  }
  h.Put("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", p.Left, p.Top, p.Left, p.Bottom());
  h.Put("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", p.Left, p.Bottom(),
        p.Left + p.Width, p.Bottom());
  const double x = 14, y = p.Top + p.Height / 2;
  h.Put("<text class=\"title\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" transform=\"rotate(-90 %.1f %.1f)\">",
        x, y, x, y);
  h.Text(title);
  h.Raw("</text>\n");
}

void WriteCategoryLabel(HtmlWriter& h, const Plot& p, int category, const std::string& first,
                        const std::string& second) {
  const double x = p.XAt(category);
  h.Put("<text class=\"small\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>", x, p.Bottom() + 14,
        HtmlEscape(first).c_str());
  if (!second.empty()) {
    h.Put("<text class=\"small\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>", x, p.Bottom() + 27,
          HtmlEscape(second).c_str());
  }
}

void WriteXTitle(HtmlWriter& h, const Plot& p, double y, const std::string& title) {
  h.Put("<text class=\"title\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">", p.Left + p.Width / 2, y);
  h.Text(title);
  h.Raw("</text>\n");
}

void WriteRect(HtmlWriter& h, double x, double y, double width, double height, const char* fill,
               const std::string& tip) {
  h.Put("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" stroke=\"#222\" stroke-width=\"0.6\">",
        x, y, width, std::max(height, 0.0), fill);
  h.Put("<title>%s</title></rect>\n", HtmlEscape(tip).c_str());
}

void WriteLine(HtmlWriter& h, double x1, double y1, double x2, double y2, const char* colour, double width) {
  h.Put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"%.1f\"/>", x1, y1, x2, y2,
        colour, width);
}

void WriteBox(HtmlWriter& h, const Plot& p, int category, const Box& b, const char* fill, const std::string& tip) {
  const double x = p.XAt(category), half = std::min(p.Slot() * 0.3, 22.0);
  WriteLine(h, x, p.YAt(b.Low), x, p.YAt(b.Q1), "#222", 1);
  WriteLine(h, x, p.YAt(b.Q3), x, p.YAt(b.High), "#222", 1);
  WriteLine(h, x - half / 2, p.YAt(b.Low), x + half / 2, p.YAt(b.Low), "#222", 1);
  WriteLine(h, x - half / 2, p.YAt(b.High), x + half / 2, p.YAt(b.High), "#222", 1);
  WriteRect(h, x - half, p.YAt(b.Q3), 2 * half, p.YAt(b.Q1) - p.YAt(b.Q3), fill, tip);
  WriteLine(h, x - half, p.YAt(b.Median), x + half, p.YAt(b.Median), "#000", 2.5);
}

void WriteLegendKey(HtmlWriter& h, const char* colour, const char* text) {
  h.Put("<span class=\"key\" style=\"background:%s\"></span>", colour);
  h.Text(text);
}

// Whole steps of 1, 2 or 5 times a power of ten: a count has no tick at 2.5.
Axis CountAxis(uint64_t highest) {
  const double top = static_cast<double>(std::max<uint64_t>(highest, 1));
  double step = 1;
  for (double magnitude = 1;; magnitude *= 10) {
    for (double m : {1.0, 2.0, 5.0}) {
      step = m * magnitude;
      if (top / step <= 5) return {0, std::ceil(top / step) * step, step};
    }
  }
}

// The images and texts of the desktop harness (see Desktop.h): PNG files
// and the test's own drawing of texts, through Qt on its offscreen
// platform, so that a text is drawn in the font the programs draw it in.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>

#include "platform/ui/qt/tests/harness/Desktop.h"

// Leaks that are not ours: the libraries below Qt keep storage to the end
// of the process (the font configuration's caches, the message bus
// library). Read by the leak checker of the sanitizer build; nothing else
// is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace desktop {

bool Image::SavePng(const std::string& path) const {
  QImage q(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(q.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = At(x, y);
  }
  return q.save(QString::fromStdString(path), "PNG");
}

namespace {

// Dark enough to be read as ink: black and dark text, not the grey of a
// disabled control (128) nor the light text on a highlight.
constexpr int kInk = 110;

int Luma(uint32_t p) {
  return (static_cast<int>((p >> 16) & 0xFF) * 299 + static_cast<int>((p >> 8) & 0xFF) * 587 +
          static_cast<int>(p & 0xFF) * 114) / 1000;
}

// Texts are drawn in the test's own process on Qt's offscreen platform,
// with the fonts the programs use.
void NeedQt() {
  if (QGuiApplication::instance() != nullptr) return;
  static int argc = 3;
  static char name[] = "desktop-test", option[] = "-platform", platform[] = "offscreen";
  static char* argv[] = {name, option, platform, nullptr};
  new QGuiApplication(argc, argv);  // lives to the end of the process
}

// Text as the display draws it, each pixel classed by how dark it is:
// ink (the middle of a stroke), clear (the background), or an anti-aliased
// edge that may fall either way.
enum Class : uint8_t { kClear, kEdge, kSolid };

Class ClassOf(int luma, int solidBelow, int clearAbove) {
  return luma < solidBelow ? kSolid : luma > clearAbove ? kClear : kEdge;
}

struct Glyphs {
  int width = 0, height = 0;
  int baseline = 0;  // the row the glyphs stand on
  std::vector<uint8_t> classes;
  int64_t solid = 0;
  Class At(int x, int y) const {
    return static_cast<Class>(classes[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]);
  }
};

// Drawn starting offset pixels (a fraction) right of a pixel's edge: the
// programs lay texts out at fractional positions, and where within a pixel
// a glyph starts decides its anti-aliased edges.
Glyphs Draw(const std::string& text, TextStyle style, qreal offset) {
  NeedQt();
  QFont font(style.fixed ? "DejaVu Sans Mono" : "DejaVu Sans");
  font.setPixelSize(style.pixelSize);
  font.setBold(style.bold);
  QString q = QString::fromUtf8(text);
  QFontMetrics metrics(font);
  QImage image(metrics.horizontalAdvance(q) + 8, metrics.height() + 8, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPointF(4 + offset, 4 + metrics.ascent()), q);
  }
  int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (Luma(image.pixel(x, y)) < 230) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
  }
  Glyphs g;
  if (x1 < 0) return g;
  g.width = x1 - x0 + 1;
  g.height = y1 - y0 + 1;
  g.baseline = 4 + metrics.ascent() - y0;
  g.classes.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      Class c = ClassOf(Luma(image.pixel(x0 + x, y0 + y)), 90, 225);
      g.classes[static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x)] = c;
      g.solid += c == kSolid ? 1 : 0;
    }
  }
  return g;
}

}  // namespace

Rect FindText(const Image& image, const Rect& area, const std::string& text, TextStyle style) {
  if (image.width == 0) return Rect{};
  std::vector<uint8_t> luma(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(Luma(image.pixels[i]));
  auto lumaAt = [&](int x, int y) {
    return luma[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
  };
  Rect best;
  int64_t bestDiffer = -1;
  for (qreal offset : {0.0, 0.25, 0.5, 0.75}) {
    Glyphs g = Draw(text, style, offset);
    if (g.solid == 0) return Rect{};
    // A stroke's middle must show as ink and the clear background as clear;
    // the glyphs' own edges may go either way. A pixel the other side calls
    // an edge counts half (counted in halves below). A fifth of the strokes
    // may differ so (anti-aliasing at another fraction of a pixel: the same
    // text differs by a tenth to a fifth); another letter, a cut, greyed
    // text or a plain area differ by about as much as the strokes hold.
    const int64_t allowed = std::max<int64_t>(3, g.solid * 2 / 5);
    const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
    const int x1 = std::min(area.Right(), image.width) - g.width;
    const int y1 = std::min(area.Bottom(), image.height) - g.height;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        // The background where the text would stand: the lightest of the
        // box's corners (the box is trimmed to the ink, its corners lie
        // beside the strokes). Dark text is looked for on a light one; a
        // greyed text (a disabled control) is never ink.
        const int background = std::max({lumaAt(x, y), lumaAt(x + g.width - 1, y), lumaAt(x, y + g.height - 1),
                                         lumaAt(x + g.width - 1, y + g.height - 1)});
        if (background < 150) continue;
        const int solidBelow = background - 60, clearAbove = background - 25;
        const int64_t limit = bestDiffer >= 0 ? std::min(bestDiffer - 1, allowed) : allowed;
        int64_t differ = 0, dark = 0;
        for (int ty = 0; ty < g.height && differ <= limit; ++ty) {
          for (int tx = 0; tx < g.width && differ <= limit; ++tx) {
            const Class mine = g.At(tx, ty);
            // Below the baseline a mnemonic's underline may run: only the
            // strokes (of descenders) are looked at there.
            if (mine == kEdge || (mine == kClear && ty > g.baseline)) continue;
            const int l = lumaAt(x + tx, y + ty);
            const Class there = ClassOf(l, solidBelow, clearAbove);
            if (there != mine) differ += there == kEdge ? 1 : 2;
            dark += mine == kSolid && l < kInk ? 1 : 0;
          }
        }
        // Live text is dark in the middle of its strokes; greyed text (a
        // disabled control) is lighter everywhere.
        if (differ <= limit && dark * 4 >= g.solid) {
          best = Rect{x, y, g.width, g.height};
          bestDiffer = differ;
          if (differ == 0) return best;
        }
      }
    }
  }
  return best;
}

bool ShowsWhole(const Image& image, const Rect& area, const std::string& text) {
  for (int pixels : {11, 10, 9}) {
    Rect at = FindText(image, area, text, TextStyle{pixels, false});
    if (at.width > 2 && image.CountDarker(Rect{at.Right() - 2, at.y, 2, at.height}, 110) > 0) return true;
  }
  return false;
}

}  // namespace desktop

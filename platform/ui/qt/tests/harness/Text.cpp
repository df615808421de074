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

// The ink of text as the display draws it: rows of 0/1, trimmed to the ink.
struct Glyphs {
  int width = 0, height = 0;
  std::vector<uint8_t> ink;
  int64_t count = 0;
  bool At(int x, int y) const {
    return x >= 0 && x < width && y >= 0 && y < height &&
           ink[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0;
  }
};

// The text drawn starting offset pixels (a fraction) right of a pixel's
// edge: the programs lay texts out at fractional positions, and a glyph's
// anti-aliased edges depend on where within a pixel it starts.
Glyphs Draw(const std::string& text, TextStyle style, qreal offset) {
  NeedQt();
  QFont font("DejaVu Sans");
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
      if (Luma(image.pixel(x, y)) < kInk) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
  }
  Glyphs g;
  if (x1 < 0) return g;
  g.width = x1 - x0 + 1;
  g.height = y1 - y0 + 1;
  g.ink.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      bool ink = Luma(image.pixel(x0 + x, y0 + y)) < kInk;
      g.ink[static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x)] = ink ? 1 : 0;
      g.count += ink ? 1 : 0;
    }
  }
  return g;
}

}  // namespace

Rect FindText(const Image& image, const Rect& area, const std::string& text, TextStyle style) {
  if (image.width == 0) return Rect{};
  std::vector<uint8_t> ink(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  for (size_t i = 0; i < ink.size(); ++i) ink[i] = Luma(image.pixels[i]) < kInk ? 1 : 0;
  auto inkAt = [&](int x, int y) {
    return x >= 0 && x < image.width && y >= 0 && y < image.height &&
           ink[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] != 0;
  };
  for (qreal offset : {0.0, 0.25, 0.5, 0.75}) {
    Glyphs g = Draw(text, style, offset);
    if (g.count == 0) return Rect{};
    // An ink pixel counts as matched when the other side has ink there or
    // a pixel beside it (the same glyph laid out a fraction of a pixel
    // apart); a tenth of the ink may differ beyond that, where a cut or
    // another letter differs by far more.
    const int64_t allowed = std::max<int64_t>(2, g.count / 10);
    const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
    const int x1 = std::min(area.Right(), image.width) - g.width;
    const int y1 = std::min(area.Bottom(), image.height) - g.height;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        int64_t differ = 0;
        for (int ty = 0; ty < g.height && differ <= allowed; ++ty) {
          for (int tx = 0; tx < g.width && differ <= allowed; ++tx) {
            const bool mine = g.At(tx, ty), shown = inkAt(x + tx, y + ty);
            if (mine == shown) continue;
            if (mine && !inkAt(x + tx - 1, y + ty) && !inkAt(x + tx + 1, y + ty)) ++differ;
            if (shown && !g.At(tx - 1, ty) && !g.At(tx + 1, ty)) ++differ;
          }
        }
        if (differ <= allowed) return Rect{x, y, g.width, g.height};
      }
    }
  }
  return Rect{};
}

}  // namespace desktop

// The Qt 6 display of the window core (see QtDisplay.h).
//
// Invariant: every widget here mirrors a live core window (the map holds
// exactly the windows the core told of and has not destroyed), and every
// change the core reports is applied before Qt paints or a grab is taken
// (Flush). Input never runs core code inside a Qt handler: it waits in a
// queue of its own and enters the core's queue one message at a time from
// the turn hook, with the key state it was made with.
#include "platform/ui/qt/QtDisplay.h"

#include <QAbstractEventDispatcher>
#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStaticText>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <unordered_map>

#include "platform/Check.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Path.h"
#include "platform/ui/core/Caret.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Display.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Print.h"
#include "platform/ui/core/Tray.h"
#include "platform/ui/core/Window.h"
#include "platform/ui/qt/QtDisplayInt.h"

namespace uiqt {
namespace {

using ui::HWND;

// How often Qt's own timers and posted events get a turn while the core
// waits (the core's waits are cut at this).
constexpr uint64_t kTickMs = 10;
// The display's dialog font: the core's 13-pixel dialog cell.
constexpr int kFontPixels = 11;
const char* const kFontFamily = "DejaVu Sans";
const char* const kFixedFamily = "DejaVu Sans Mono";

// ---- texts ----

// Windows-1252 bytes 0x80..0x9F; the others are Latin-1.
const char16_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                            0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

QString FromAnsi(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    out += QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : static_cast<char16_t>(b));
  }
  return out;
}

char ToAnsiChar(QChar c) {
  char16_t u = c.unicode();
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == u) return static_cast<char>(0x80 + i);
  return '?';
}

std::string ToAnsi(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (QChar c : text) out += ToAnsiChar(c);
  return out;
}

// A label's text without its mnemonic marks ("&&" shows one '&').
QString WithoutMnemonic(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return FromAnsi(out);
}

QString Lines(const std::string& text) {  // CR LF as the widgets want it
  QString s = FromAnsi(text);
  s.remove(QChar('\r'));
  return s;
}

// ---- drawing ----

QColor Color(ui::COLORREF c) { return QColor(ui::GetRValue(c), ui::GetGValue(c), ui::GetBValue(c)); }

// The family a face name stands for: the fixed font for the system's fixed
// face, a family the machine has by its name, else the dialog font.
QString Family(const std::string& face) {
  if (face == "Courier New") return QString(kFixedFamily);
  if (!face.empty()) {
    QString family = FromAnsi(face);
    if (QFontDatabase::hasFamily(family)) return family;
  }
  return QString(kFontFamily);
}

QFont MakeFont(const ui::DrawFont& f) {
  QFont font(Family(f.face));
  font.setPixelSize(std::max(1, f.height * kFontPixels / 13));
  font.setBold(f.weight >= 600);
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  return font;
}

// Texts laid out in one font, kept for drawing them again (a window shows
// its lines again and again as it scrolls). A text is laid out to be kept
// the second time it is drawn, so texts drawn once (typing, a first pass
// through a file) cost no more than a plain drawing. Two generations of
// each: when the newer is full the older goes, so the texts drawn lately
// stay and the memory stays bounded.
class LaidOutTexts {
 public:
  // nullptr: drawn for the first time lately, not kept.
  const QStaticText* Get(const QFont& font, std::string_view text) {
    std::string key(text);
    if (auto found = texts_.newer.find(key); found != texts_.newer.end()) return &found->second;
    QStaticText laidOut;
    if (auto found = texts_.older.find(key); found != texts_.older.end()) {
      laidOut = std::move(found->second);
      texts_.older.erase(found);
    } else if (seen_.newer.contains(key) || seen_.older.erase(key) > 0) {
      seen_.newer.erase(key);
      laidOut.setText(FromAnsi(text));
      laidOut.setTextFormat(Qt::PlainText);
      laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
      laidOut.prepare(QTransform(), font);
    } else {
      seen_.Add(std::move(key), true);
      return nullptr;
    }
    return &texts_.Add(std::move(key), std::move(laidOut));
  }

 private:
  // Texts per generation: many screens of lines, a few megabytes.
  static constexpr size_t kGeneration = 4096;
  template <typename Map>
  struct Generations {
    Map newer, older;
    template <typename V>
    typename Map::mapped_type& Add(std::string&& key, V&& value) {
      if (newer.size() >= kGeneration) {
        older = std::move(newer);
        newer.clear();
      }
      return newer.emplace(std::move(key), std::forward<V>(value)).first->second;
    }
  };
  Generations<std::unordered_map<std::string, QStaticText>> texts_;
  Generations<std::unordered_map<std::string, bool>> seen_;
};

struct KeptFont {
  ui::DrawFont key;
  QFont font;
  std::unique_ptr<LaidOutTexts> texts = std::make_unique<LaidOutTexts>();
  qreal fixedAdvance = -1;  // see FixedAdvance; -1 until asked
};

// The Qt font of a drawing font; the last few are kept, as drawing uses
// one or two fonts over and over.
KeptFont& KeptFor(const ui::DrawFont& f) {
  // Lives for the process: the eight fonts last drawn with, the oldest dropped first.
  static std::vector<KeptFont> kept;
  for (KeptFont& k : kept)
    if (k.key == f) return k;
  if (kept.size() >= 8) kept.erase(kept.begin());
  kept.push_back({f, MakeFont(f)});
  return kept.back();
}

const QFont& FontFor(const ui::DrawFont& f) { return KeptFor(f).font; }

const QFontMetrics& MetricsFor(const ui::DrawFont& f) {
  // Both live for the process: the metrics of the font last measured, made anew when the font changes.
  static ui::DrawFont key;
  static std::unique_ptr<QFontMetrics> metrics;
  if (metrics == nullptr || !(key == f)) {
    metrics = std::make_unique<QFontMetrics>(FontFor(f));
    key = f;
  }
  return *metrics;
}

// Bytes a fixed-pitch font draws one advance wide: the printable ASCII
// ones (other bytes may come from a fallback font of another width, and
// are measured by laying the text out).
bool PlainByte(unsigned char b) { return b >= 0x20 && b < 0x7F; }

// The advance of every plain byte in a font whose plain bytes are all that
// wide and whose runs of them measure as that many advances (no kerning),
// else 0. A source editor's font is such a font: the pieces of its
// coloured lines are then measured without laying each one out. Advances
// may be fractional; a run measures as the count times the advance,
// rounded, as the font's own measuring does (checked for every length up
// to a long line's).
qreal FixedAdvance(const ui::DrawFont& f) {
  KeptFont& k = KeptFor(f);
  if (k.fixedAdvance >= 0) return k.fixedAdvance;
  const QFontMetrics& m = MetricsFor(f);
  const QFontMetricsF exact(FontFor(f));
  std::string all;
  for (int b = 0; b < 256; ++b)
    if (PlainByte(static_cast<unsigned char>(b))) all += static_cast<char>(b);
  const qreal advance = exact.horizontalAdvance(QChar(u'M'));
  bool fixed = advance > 0;
  for (size_t i = 0; fixed && i < all.size(); ++i) fixed = exact.horizontalAdvance(QChar(all[i])) == advance;
  std::string run;
  for (int n = 1; fixed && n <= 400; ++n) {
    run += all[(static_cast<size_t>(n) * 37) % all.size()];
    fixed = m.horizontalAdvance(FromAnsi(run)) == qRound(advance * n);
  }
  k.fixedAdvance = fixed ? advance : 0;
  return k.fixedAdvance;
}

void Replay(QPainter& p, const std::vector<ui::DrawOp>& ops);

QImage ToImage(const ui::Bitmap& b, ui::COLORREF transparent) {
  QImage image(b.width, b.height, QImage::Format_ARGB32);
  if (b.pixels.size() == static_cast<size_t>(b.width) * static_cast<size_t>(b.height)) {
    uint32_t key = transparent == ui::CLR_NONE
                       ? 0
                       : 0xFF000000u | (static_cast<uint32_t>(ui::GetRValue(transparent)) << 16) |
                             (static_cast<uint32_t>(ui::GetGValue(transparent)) << 8) | ui::GetBValue(transparent);
    for (int32_t y = 0; y < b.height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
      for (int32_t x = 0; x < b.width; ++x) {
        uint32_t p = b.pixels[static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)];
        row[x] = (transparent != ui::CLR_NONE && p == key) ? 0 : p;
      }
    }
  } else {
    image.fill(Qt::white);
  }
  if (!b.ops.empty()) {
    QPainter p(&image);
    Replay(p, b.ops);
  }
  return image;
}

QPen PenOf(const ui::DrawOp& op) {
  if (op.penStyle == ui::PS_NULL) return QPen(Qt::NoPen);
  QPen pen(Color(op.penColor));
  pen.setWidth(op.penWidth);
  if (op.penStyle == ui::PS_DOT || op.penStyle == ui::PS_ALTERNATE) pen.setStyle(Qt::DotLine);
  if (op.penStyle == ui::PS_DASH) pen.setStyle(Qt::DashLine);
  return pen;
}

void Replay(QPainter& p, const std::vector<ui::DrawOp>& ops) {
  for (const ui::DrawOp& op : ops) {
    QRect r(op.rect.left, op.rect.top, op.rect.right - op.rect.left, op.rect.bottom - op.rect.top);
    switch (op.kind) {
      case ui::DrawOp::Fill:
        p.fillRect(r, Color(op.color));
        break;
      case ui::DrawOp::Frame:
        p.setPen(PenOf(op));
        p.setBrush(op.filled ? QBrush(Color(op.color)) : QBrush(Qt::NoBrush));
        p.drawRect(r.adjusted(0, 0, -1, -1));  // the outline lies inside the rectangle
        break;
      case ui::DrawOp::Lines:
      case ui::DrawOp::Polygon: {
        QPolygon poly;
        for (const ui::POINT& pt : op.points) poly << QPoint(pt.x, pt.y);
        p.setPen(PenOf(op));
        if (op.kind == ui::DrawOp::Lines) {
          p.drawPolyline(poly);
        } else {
          p.setBrush(op.filled ? QBrush(Color(op.color)) : QBrush(Qt::NoBrush));
          p.drawPolygon(poly);
        }
        break;
      }
      case ui::DrawOp::Text: {
        KeptFont& kept = KeptFor(op.font);
        p.setFont(kept.font);
        p.setPen(Color(op.color));
        // From the box's top left on, as wide as it takes (the core's box may
        // have come from its fixed metrics). Plain text on a surface is drawn
        // as laid out before where it was drawn lately, else at the font's
        // baseline (neither needs a new text layout); tabs and line ends take
        // the layout's single-line rules.
        bool plain = op.text.find_first_of("\t\r\n") == std::string::npos;
        const QStaticText* laidOut = nullptr;
        if (plain && p.device()->devType() == QInternal::Image) laidOut = kept.texts->Get(kept.font, op.text);
        if (laidOut != nullptr) {
          p.drawStaticText(r.topLeft(), *laidOut);
        } else if (plain) {
          p.drawText(QPoint(r.left(), r.top() + MetricsFor(op.font).ascent()), FromAnsi(op.text));
        } else {
          p.drawText(QRect(r.left(), r.top(), 32767, r.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     FromAnsi(op.text));
        }
        break;
      }
      case ui::DrawOp::Image:
        if (op.image != nullptr) {
          QImage image = ToImage(*op.image, op.transparent);
          p.drawImage(r.topLeft(), image, QRect(op.source.x, op.source.y, r.width(), r.height()));
        }
        break;
      case ui::DrawOp::Pixel:
        if (!op.points.empty()) {
          p.setPen(Color(op.color));
          p.drawPoint(op.points[0].x, op.points[0].y);
        }
        break;
    }
  }
}

// ---- what shows a window ----

enum class Kind {
  Surface,     // the program's own windows, dialogs, MDI clients
  Frame,       // a top-level window: its frame widget holds the menu bar and the client
  Push,
  Check,
  Radio,
  Group,
  Label,
  OwnerItem,   // an owner-drawn button or static
  Edit,
  MultiEdit,
  List,
  Combo,
  Progress,
  Toolbar,
  Status,
  Hidden,
};

struct Entry;

// Input waiting for the core.
struct Input {
  HWND target = 0;  // 0: the core's focus (or the active window) when it is fed
  bool activate = false;  // not a message: the user activated target
  ui::UINT message = 0;
  ui::WPARAM wParam = 0;
  ui::LPARAM lParam = 0;
  bool shift = false, control = false, alt = false;
};

class DisplayImpl;
// The attached display: set by Attach, cleared by Detach (the display itself is held by Runtime).
DisplayImpl* the = nullptr;

void Queue(Input input);

// A modal loop waits for a message: one that means nothing makes it look
// at whether its dialog is done.
void WakeModalLoop() { ui::PostMessage(0, ui::WM_NULL, 0, 0); }

void QueueMouse(HWND h, ui::UINT message, QMouseEvent* e) {
  Input in;
  in.target = h;
  in.message = message;
  in.wParam = (e->buttons() & Qt::LeftButton ? 1 : 0) | (e->buttons() & Qt::RightButton ? 2 : 0) |
              (e->modifiers() & Qt::ShiftModifier ? 4 : 0) | (e->modifiers() & Qt::ControlModifier ? 8 : 0);
  QPoint pos = e->position().toPoint();
  in.lParam = ui::MAKELPARAM(static_cast<uint16_t>(pos.x()), static_cast<uint16_t>(pos.y()));
  in.shift = e->modifiers() & Qt::ShiftModifier;
  in.control = e->modifiers() & Qt::ControlModifier;
  QPoint global = e->globalPosition().toPoint();
  ui::SetCursorPosition(global.x(), global.y());
  Queue(in);
}

// A window the program draws: its retained surface, and its mouse.
class SurfaceWidget : public QWidget {
 public:
  SurfaceWidget(HWND h, QWidget* parent, QColor background, bool ownerItem)
      : QWidget(parent), h_(h), background_(background), ownerItem_(ownerItem) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    // Every pixel asked for is painted (the surface, the background beyond
    // it): nothing below needs painting first, and Qt moves the shown
    // pixels in place when the window scrolls.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  QImage surface;
  QScrollBar* bars[2] = {nullptr, nullptr};  // SB_HORZ, SB_VERT of a window with its own

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    if (ownerItem_) {
      p.fillRect(rect(), background_);
      // The one synchronous call into the core: the owner draws the item now.
      std::vector<ui::DrawOp> ops = ui::DrawOwnerItem(h_, 0, ui::RECT{0, 0, width(), height()},
                                                      isEnabled() ? 0 : ui::ODS_DISABLED);
      Replay(p, ops);
      return;
    }
    // Only what the event asks for: the surface where it reaches, the
    // background beyond it.
    QRegion wanted = event->region();
    QRect drawn = wanted.boundingRect() & surface.rect();
    if (!drawn.isEmpty()) p.drawImage(drawn.topLeft(), surface, drawn);
    for (const QRect& r : wanted.subtracted(QRegion(surface.rect()))) p.fillRect(r, background_);
    ui::CaretInfo caret = ui::GetCaretInfo();
    if (caret.window == h_ && caret.visible) {  // drawn inverted over the text, as carets are
      const ui::RECT& r = caret.rect;
      p.setCompositionMode(QPainter::CompositionMode_Difference);
      p.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Qt::white);
    }
  }
  void wheelEvent(QWheelEvent* e) override {
    Input in;
    in.target = h_;
    in.message = ui::WM_MOUSEWHEEL;
    auto delta = static_cast<int16_t>(std::clamp(e->angleDelta().y(), -32768, 32767));
    in.wParam = ui::MAKEWPARAM((e->modifiers() & Qt::ShiftModifier ? 4 : 0) | (e->modifiers() & Qt::ControlModifier ? 8 : 0),
                               static_cast<uint16_t>(delta));
    QPoint global = e->globalPosition().toPoint();
    in.lParam = ui::MAKELPARAM(static_cast<uint16_t>(global.x()), static_cast<uint16_t>(global.y()));
    Queue(in);
    e->accept();
  }
  void mousePressEvent(QMouseEvent* e) override {
    QueueMouse(h_, e->button() == Qt::RightButton ? ui::WM_RBUTTONDOWN : ui::WM_LBUTTONDOWN, e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QueueMouse(h_, e->button() == Qt::RightButton ? ui::WM_RBUTTONDOWN : ui::WM_LBUTTONDBLCLK, e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QueueMouse(h_, e->button() == Qt::RightButton ? ui::WM_RBUTTONUP : ui::WM_LBUTTONUP, e);
  }
  void mouseMoveEvent(QMouseEvent* e) override { QueueMouse(h_, ui::WM_MOUSEMOVE, e); }

 private:
  HWND h_;
  QColor background_;
  bool ownerItem_;
};

// A top-level window: the menu bar above its client area. Its close button
// asks the core (SC_CLOSE); the user's resizing goes to the core too.
class FrameWidget : public QWidget {
 public:
  explicit FrameWidget(HWND h) : h_(h) { setFocusPolicy(Qt::StrongFocus); }
  QMenuBar* bar = nullptr;
  QWidget* client = nullptr;
  bool moving = false;  // our own geometry change

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    Input in;
    in.target = h_;
    in.message = ui::WM_SYSCOMMAND;
    in.wParam = ui::SC_CLOSE;
    Queue(in);
  }
  // The window manager made this the active window (the user clicked it,
  // or a window above it closed): the core's active window follows, so
  // that keys go where the user sees the focus.
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
      Input in;
      in.target = h_;
      in.activate = true;
      Queue(in);
    }
  }
  void resizeEvent(QResizeEvent*) override {
    // The menu bar as Place() laid it out (shown or about to be).
    int top = bar != nullptr ? bar->height() : 0;
    if (client != nullptr) client->setGeometry(0, top, width(), height() - top);
    Report();
  }
  void moveEvent(QMoveEvent*) override { Report(); }

 private:
  // The user moved or sized the window (through the window manager): the
  // core's rectangle follows, so that what the program places relative to
  // it (its dialogs) lands where the window now is.
  void Report() {
    if (moving || !isVisible()) return;
    HWND h = h_;
    // The geometry is read when the core takes the report, not when the
    // event came: the window manager may move and size in several steps
    // (a maximise comes as a move, then a size), and a report that carried
    // an earlier step would size the window back.
    QPointer<FrameWidget> self(this);
    ui::Loop().Post([h, self] {
      if (self == nullptr || self->moving || !self->isVisible()) return;
      const QRect g = self->geometry();
      ui::RECT r;
      if (!ui::GetWindowRect(h, r)) return;
      ui::RECT client{0, 0, 0, 0};
      ui::GetClientRect(h, client);
      ui::POINT origin{0, 0};
      ui::ClientToScreen(h, origin);
      int32_t dw = (r.right - r.left) - client.right;
      int32_t dh = (r.bottom - r.top) - client.bottom;
      int32_t menu = ui::GetMenu(h) != 0 ? 19 : 0;
      // The widget holds the menu bar and the client area.
      int32_t left = g.x() - (origin.x - r.left), top = g.y() + menu - (origin.y - r.top);
      int32_t width = g.width() + dw, height = g.height() - menu + dh;
      if (left == r.left && top == r.top && width == r.right - r.left && height == r.bottom - r.top) return;
      ui::MoveWindow(h, left, top, width, height, true);
    });
  }

 public:

 private:
  HWND h_;
};

// A child window with a caption (a document window of a multiple-document
// frame): the frame and caption round its client area, as the core counts
// them (a thick or thin border, a caption of kCaptionHeight). The caption
// shows the window's title, darker while it is the active document, and a
// close box; pressing it activates the document, dragging it moves the
// window, dragging the border's right or bottom edge sizes it, a double
// click maximizes or restores it. Everything goes to the core, which
// places the window; this only shows.
class ChildFrameWidget : public QWidget {
 public:
  static constexpr int kCaptionHeight = 19;  // the core's caption
  ChildFrameWidget(HWND h, QWidget* parent, int border) : QWidget(parent), h_(h), border_(border) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
  }
  int Border() const { return border_; }
  QRect Caption() const { return QRect(border_, border_, width() - 2 * border_, kCaptionHeight); }
  QRect CloseBox() const {
    QRect c = Caption();
    return QRect(c.right() - 17, c.top() + 2, 16, c.height() - 4);
  }

 protected:
  bool Active() const {
    HWND client = ui::GetParent(h_);
    return static_cast<HWND>(ui::SendMessage(client, ui::WM_MDIGETACTIVE, 0, 0)) == h_;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor face = Color(ui::GetSysColor(ui::COLOR_BTNFACE));
    p.fillRect(rect(), face);
    // Raised edges: light above and left, dark below and right.
    p.setPen(Qt::white);
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(Color(ui::GetSysColor(ui::COLOR_BTNSHADOW)));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    const bool active = Active();
    QRect c = Caption();
    p.fillRect(c, active ? QColor(153, 180, 209) : QColor(214, 214, 214));
    QFont font = QApplication::font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(active ? QColor(0, 0, 0) : QColor(64, 64, 64));
    QRect text = c.adjusted(4, 0, -(CloseBox().width() + 6), 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(FromAnsi(ui::GetWindowText(h_)), Qt::ElideRight, text.width()));
    QRect box = CloseBox();
    p.fillRect(box, face);
    p.setPen(Qt::white);
    p.drawLine(box.topLeft(), box.topRight());
    p.drawLine(box.topLeft(), box.bottomLeft());
    p.setPen(Color(ui::GetSysColor(ui::COLOR_BTNSHADOW)));
    p.drawLine(box.bottomLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomRight());
    QPen cross(Qt::black);
    cross.setWidth(2);
    p.setPen(cross);
    QRect x = QRect(box.center() - QPoint(3, 3), QSize(7, 7));
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    QPoint at = e->position().toPoint();
    closing_ = CloseBox().contains(at);
    Input in;
    in.target = ui::GetParent(h_);
    in.message = ui::WM_MDIACTIVATE;
    in.wParam = h_;
    Queue(in);
    if (closing_) return;
    ui::RECT r;
    ui::GetWindowRect(h_, r);
    start_ = r;
    pressed_ = e->globalPosition().toPoint();
    sizing_ = at.x() >= width() - border_ - 2 || at.y() >= height() - border_ - 2;
    moving_ = !sizing_ && Caption().contains(at);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!moving_ && !sizing_) return;
    QPoint d = e->globalPosition().toPoint() - pressed_;
    ui::RECT r = start_;
    HWND h = h_;
    int32_t x = r.left, y = r.top, w = r.right - r.left, height = r.bottom - r.top;
    if (moving_) {
      x += d.x();
      y += d.y();
    } else {
      w = std::max(w + d.x(), 80);
      height = std::max(height + d.y(), kCaptionHeight + 2 * border_ + 8);
    }
    ui::Loop().Post([h, x, y, w, height] { ui::MoveWindow(h, x, y, w, height, true); });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (closing_ && CloseBox().contains(e->position().toPoint())) {
      Input in;
      in.target = h_;
      in.message = ui::WM_SYSCOMMAND;
      in.wParam = ui::SC_CLOSE;
      Queue(in);
    }
    closing_ = moving_ = sizing_ = false;
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (!Caption().contains(e->position().toPoint()) || CloseBox().contains(e->position().toPoint())) return;
    Input in;
    in.target = h_;
    in.message = ui::WM_SYSCOMMAND;
    in.wParam = ui::IsZoomed(h_) ? ui::SC_RESTORE : ui::SC_MAXIMIZE;
    Queue(in);
  }

 private:
  HWND h_;
  int border_;
  bool closing_ = false, moving_ = false, sizing_ = false;
  QPoint pressed_;
  ui::RECT start_{};
};

// ---- edit fields ----

// What an edit field's widget shows: the core's text and selection. The
// text is set anew only when it changed, and the selection only when it
// moved, so the view stays where the user left it. A selection the user
// makes with the mouse goes to the core (EM_SETSEL) when the button is let
// go, one made in the widget otherwise (its menu's Select All) at once, so
// the program reads what the user sees. A press gives the field the core's
// focus too: the keys that follow are the core's (Shift with the arrows
// moves the selection there), and the widget shows what they select.
//
// A widget that holds the text without its CRs (withoutCRs) has the core's
// byte offset less the CRs before it as its position; another has the
// offset itself.
template <class Widget>
class EditWidget : public Widget {
 public:
  EditWidget(HWND h, QWidget* parent, bool withoutCRs) : Widget(parent), h_(h), withoutCRs_(withoutCRs) {
    this->setReadOnly(true);  // the core edits; this shows
    QObject::connect(this, &Widget::selectionChanged, [this] {
      if (!syncing_ && !pressed_) Report();
    });
  }

  // The core's text and selection, as they are now.
  void Show(const std::string& text) {
    int32_t start = 0, end = 0;
    ui::GetEditSelection(h_, start, end);
    syncing_ = true;
    if (text != text_) {
      text_ = text;
      SetText(text);
    }
    const int anchor = Position(start), caret = Position(end);
    if (Anchor() != anchor || Caret() != caret) Select(anchor, caret);
    syncing_ = false;
  }

 protected:
  // The widget's own: its text, the two ends of its selection, and a
  // selection set in it.
  virtual void SetText(const std::string& text) = 0;
  virtual int Anchor() const = 0;
  virtual int Caret() const = 0;
  virtual void Select(int anchor, int caret) = 0;

  void mousePressEvent(QMouseEvent* e) override {
    pressed_ = e->button() == Qt::LeftButton;
    if (pressed_) {
      Input in;
      in.target = h_;
      in.message = ui::WM_UI_CLICK;
      Queue(in);
    }
    Widget::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    Widget::mouseReleaseEvent(e);
    if (pressed_ && e->button() == Qt::LeftButton) {
      pressed_ = false;
      Report();
    }
  }

 private:
  // The widget's position of a core offset, and back.
  int Position(int32_t offset) const {
    auto end = static_cast<ptrdiff_t>(std::min(static_cast<size_t>(std::max(offset, 0)), text_.size()));
    return static_cast<int>(withoutCRs_ ? end - std::count(text_.begin(), text_.begin() + end, '\r') : end);
  }
  int32_t Offset(int position) const {
    size_t i = 0;
    for (int shown = 0; i < text_.size() && shown < position; ++i) {
      if (!withoutCRs_ || text_[i] != '\r') ++shown;
    }
    return static_cast<int32_t>(i);
  }
  void Report() {
    Input in;
    in.target = h_;
    in.message = ui::EM_SETSEL;
    in.wParam = static_cast<ui::WPARAM>(Offset(Anchor()));
    in.lParam = static_cast<ui::LPARAM>(Offset(Caret()));
    Queue(in);
  }

  HWND h_;
  bool withoutCRs_;
  std::string text_;  // the core's, as shown
  bool syncing_ = false;
  bool pressed_ = false;
};

// A single-line edit field.
class LineEditWidget : public EditWidget<QLineEdit> {
 public:
  LineEditWidget(HWND h, QWidget* parent) : EditWidget(h, parent, false) {}

 protected:
  void SetText(const std::string& text) override { setText(FromAnsi(text)); }
  int Anchor() const override {
    if (!hasSelectedText()) return cursorPosition();
    return cursorPosition() == selectionStart() ? selectionEnd() : selectionStart();
  }
  int Caret() const override { return cursorPosition(); }
  void Select(int anchor, int caret) override {
    if (anchor == caret) {
      setCursorPosition(caret);
    } else {
      setSelection(anchor, caret - anchor);  // backwards when negative: the caret at its start
    }
  }
};

// A multi-line edit field: it holds the text without its CRs. A selection
// the program sets is scrolled into view.
class MultiEditWidget : public EditWidget<QPlainTextEdit> {
 public:
  MultiEditWidget(HWND h, QWidget* parent) : EditWidget(h, parent, true) {}

 protected:
  void SetText(const std::string& text) override { setPlainText(Lines(text)); }
  int Anchor() const override { return textCursor().anchor(); }
  int Caret() const override { return textCursor().position(); }
  void Select(int anchor, int caret) override {
    QTextCursor cursor = textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    // Qt scrolls the caret into view at once; a widget not shown yet has
    // no size to scroll in, so it waits until it shows.
    const int top = verticalScrollBar()->value();
    setTextCursor(cursor);
    if (!isVisible()) {
      verticalScrollBar()->setValue(top);
      reveal_ = true;
    }
  }
  void showEvent(QShowEvent* e) override {
    QPlainTextEdit::showEvent(e);
    if (reveal_) {
      reveal_ = false;
      ensureCursorVisible();
    }
  }

 private:
  bool reveal_ = false;  // the caret is to be scrolled into view when shown
};

// The edit part of a drop-down combo box: it shows the core's text; a
// press gives the combo box the core's focus, so the keys typed next go to
// it (the core edits).
class ComboEditWidget : public QLineEdit {
 public:
  ComboEditWidget(HWND h, QWidget* parent) : QLineEdit(parent), h_(h) { setReadOnly(true); }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    Input in;
    in.target = h_;
    in.message = ui::WM_UI_CLICK;
    Queue(in);
    QLineEdit::mousePressEvent(e);
  }

 private:
  HWND h_;
};

// ---- list boxes ----

class ListModel : public QAbstractListModel {
 public:
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(items.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.row() < static_cast<int>(items.size())) {
      return FromAnsi(items[static_cast<size_t>(index.row())].text);
    }
    return {};
  }
  void Set(std::vector<ui::ListItem> now) {
    bool sameCount = now.size() == items.size();
    if (!sameCount) beginResetModel();
    items = std::move(now);
    if (!sameCount) {
      endResetModel();
    } else if (!items.empty()) {
      emit dataChanged(index(0), index(static_cast<int>(items.size()) - 1));
    }
  }
  std::vector<ui::ListItem> items;
};

class ListDelegate : public QStyledItemDelegate {
 public:
  ListDelegate(HWND h, ListModel* model, QObject* owner) : QStyledItemDelegate(owner), h_(h), model_(model) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    auto style = static_cast<uint32_t>(ui::GetWindowLong(h_, ui::GWL_STYLE));
    int row = index.row();
    bool selected = row < static_cast<int>(model_->items.size()) && model_->items[static_cast<size_t>(row)].selected;
    QRect r = option.rect;
    if (style & (ui::LBS_OWNERDRAWFIXED | ui::LBS_OWNERDRAWVARIABLE)) {
      // The one synchronous call into the core: the owner draws the item now.
      std::vector<ui::DrawOp> ops =
          ui::DrawOwnerItem(h_, row, ui::RECT{0, 0, r.width(), r.height()}, selected ? ui::ODS_SELECTED : 0);
      p->save();
      p->translate(r.topLeft());
      p->setClipRect(QRect(0, 0, r.width(), r.height()));
      Replay(*p, ops);
      p->restore();
      return;
    }
    p->fillRect(r, selected ? Color(ui::GetSysColor(ui::COLOR_HIGHLIGHT)) : QColor(Qt::white));
    p->setPen(selected ? Color(ui::GetSysColor(ui::COLOR_HIGHLIGHTTEXT)) : QColor(Qt::black));
    p->setFont(FontFor(ui::DrawFont{}));
    p->drawText(r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                index.data().toString());
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    auto style = static_cast<uint32_t>(ui::GetWindowLong(h_, ui::GWL_STYLE));
    int h = static_cast<int>(ui::SendMessage(h_, ui::LB_GETITEMHEIGHT,
                                             (style & ui::LBS_OWNERDRAWVARIABLE) ? index.row() : 0, 0));
    return QSize(10, std::max(h, 1));
  }

 private:
  HWND h_;
  ListModel* model_;
};

// ---- toolbars and status bars ----

// A picture as a disabled button shows it: in light grey tones, its
// transparent parts kept transparent (the button's face shows there).
void Greyed(QImage& image) {
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = row[x];
      const int grey = 96 + qGray(p) * 5 / 8;  // 96..255: lighter than the live picture
      row[x] = qRgba(grey, grey, grey, qAlpha(p));
    }
  }
}

class ToolbarWidget : public QWidget {
 public:
  explicit ToolbarWidget(HWND h, QWidget* parent) : QWidget(parent), h_(h) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  int Hit(QPoint at, bool* arrow) const {
    std::vector<ui::ToolButton> buttons;
    ui::HIMAGELIST a, b, c;
    ui::GetToolButtons(h_, buttons, a, b, c);
    for (size_t i = 0; i < buttons.size(); ++i) {
      ui::RECT r;
      if (ui::SendMessage(h_, ui::TB_GETRECT, static_cast<ui::WPARAM>(buttons[i].button.idCommand),
                          reinterpret_cast<ui::LPARAM>(&r)) == 0 ||
          (buttons[i].button.fsStyle & ui::TBSTYLE_SEP)) {
        continue;
      }
      if (at.x() >= r.left && at.x() < r.right && at.y() >= r.top && at.y() < r.bottom) {
        if (arrow != nullptr) *arrow = (buttons[i].button.fsStyle & ui::TBSTYLE_DROPDOWN) && at.x() >= r.right - 12;
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Color(ui::GetSysColor(ui::COLOR_BTNFACE)));
    std::vector<ui::ToolButton> buttons;
    ui::HIMAGELIST normal, hot, disabled;
    if (!ui::GetToolButtons(h_, buttons, normal, hot, disabled)) return;
    p.setFont(FontFor(ui::DrawFont{}));
    for (size_t i = 0; i < buttons.size(); ++i) {
      const ui::TBBUTTON& b = buttons[i].button;
      if (b.fsState & ui::TBSTATE_HIDDEN) continue;
      ui::RECT rr;
      if (b.fsStyle & ui::TBSTYLE_SEP) continue;
      ui::SendMessage(h_, ui::TB_GETRECT, static_cast<ui::WPARAM>(b.idCommand), reinterpret_cast<ui::LPARAM>(&rr));
      QRect r(rr.left, rr.top, rr.right - rr.left, rr.bottom - rr.top);
      bool enabled = (b.fsState & ui::TBSTATE_ENABLED) != 0;
      bool down = (b.fsState & (ui::TBSTATE_PRESSED | ui::TBSTATE_CHECKED)) || (pressed_ == static_cast<int>(i));
      bool isHot = hot_ == static_cast<int>(i) && enabled;
      if (down || isHot) {
        p.setPen(down ? Color(ui::GetSysColor(ui::COLOR_BTNSHADOW)) : QColor(Qt::white));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(down ? QColor(Qt::white) : Color(ui::GetSysColor(ui::COLOR_BTNSHADOW)));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
      }
      ui::HIMAGELIST list = !enabled && disabled != 0 ? disabled : isHot && hot != 0 ? hot : normal;
      std::shared_ptr<const ui::Bitmap> image = ui::ImageList_Image(list, b.iBitmap);
      int arrow = (b.fsStyle & ui::TBSTYLE_DROPDOWN) ? 12 : 0;
      if (image != nullptr) {
        QImage q = ToImage(*image, ui::CLR_NONE);
        if (!enabled && disabled == 0) Greyed(q);
        int x = r.left() + (r.width() - arrow - image->width) / 2 + (down ? 1 : 0);
        p.drawImage(x, r.top() + 3 + (down ? 1 : 0), q);
      }
      if (!buttons[i].text.empty()) {
        p.setPen(enabled ? QColor(Qt::black) : Color(ui::GetSysColor(ui::COLOR_GRAYTEXT)));
        p.drawText(QRect(r.left(), r.bottom() - 15, r.width() - arrow, 14), Qt::AlignHCenter | Qt::AlignTop,
                   FromAnsi(buttons[i].text));
      }
      if (arrow != 0) {
        int cx = r.right() - 6, cy = r.center().y();
        p.setPen(Qt::NoPen);
        p.setBrush(enabled ? QColor(Qt::black) : Color(ui::GetSysColor(ui::COLOR_GRAYTEXT)));
        p.drawPolygon(QPolygon({QPoint(cx - 3, cy - 1), QPoint(cx + 3, cy - 1), QPoint(cx, cy + 2)}));
      }
    }
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      int i = Hit(static_cast<QHelpEvent*>(e)->pos(), nullptr);
      if (i >= 0) {
        QPoint global = static_cast<QHelpEvent*>(e)->globalPos();
        ui::SetCursorPosition(global.x(), global.y() + 20);
        Input in;
        in.target = h_;
        in.message = ui::WM_UI_TOOLTIP;
        in.wParam = static_cast<ui::WPARAM>(i);
        Queue(in);
      }
      return true;
    }
    return QWidget::event(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    bool arrow = false;
    pressed_ = Hit(e->position().toPoint(), &arrow);
    if (pressed_ >= 0 && arrow) {
      Input in;
      in.target = h_;
      in.message = ui::WM_UI_TOOLDROP;
      in.wParam = static_cast<ui::WPARAM>(pressed_);
      Queue(in);
      pressed_ = -1;
    }
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    int at = Hit(e->position().toPoint(), nullptr);
    if (at >= 0 && at == pressed_) {
      Input in;
      in.target = h_;
      in.message = ui::WM_UI_TOOLCLICK;
      in.wParam = static_cast<ui::WPARAM>(at);
      Queue(in);
    }
    pressed_ = -1;
    update();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    int at = Hit(e->position().toPoint(), nullptr);
    if (at != hot_) {
      hot_ = at;
      update();
    }
  }
  void leaveEvent(QEvent*) override {
    hot_ = -1;
    update();
  }

 private:
  HWND h_;
  int pressed_ = -1;
  int hot_ = -1;
};

class StatusWidget : public QWidget {
 public:
  StatusWidget(HWND h, QWidget* parent) : QWidget(parent), h_(h) { setFocusPolicy(Qt::NoFocus); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Color(ui::GetSysColor(ui::COLOR_BTNFACE)));
    std::vector<int32_t> edges;
    std::vector<std::string> texts;
    std::vector<bool> owner;
    if (!ui::GetStatusParts(h_, edges, texts, owner)) return;
    p.setFont(FontFor(ui::DrawFont{}));
    int left = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
      int right = edges[i] < 0 ? width() : std::min<int>(edges[i], width());
      QRect r(left + 1, 2, std::max(right - left - 2, 0), height() - 3);
      p.setPen(Color(ui::GetSysColor(ui::COLOR_BTNSHADOW)));
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
      p.setPen(Qt::white);
      p.drawLine(r.bottomLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomRight());
      if (owner[i]) {
        std::vector<ui::DrawOp> ops = ui::DrawOwnerItem(h_, static_cast<int>(i),
                                                        ui::RECT{r.left() + 1, r.top(), r.right(), r.bottom()}, 0);
        Replay(p, ops);
      } else {
        p.setPen(Qt::black);
        p.drawText(r.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   FromAnsi(texts[i]));
      }
      left = right;
    }
  }

 private:
  HWND h_;
};

// ---- the display ----

struct Entry {
  HWND h = 0;
  Kind kind = Kind::Hidden;
  QWidget* widget = nullptr;  // what shows the window (the frame of a top-level one)
  QWidget* client = nullptr;  // where its children go
  ListModel* model = nullptr;
  uint32_t dirty = 0;
  bool top = false;
  bool framed = false;  // a child with a caption: widget is its ChildFrameWidget
};

constexpr uint32_t kAll = 0xFFFFFFFFu;

Kind KindOf(HWND h, bool top) {
  if (top) return Kind::Frame;
  std::string cls = ui::GetClassName(h);
  auto style = static_cast<uint32_t>(ui::GetWindowLong(h, ui::GWL_STYLE));
  auto is = [&](const char* name) { return strcasecmp(cls.c_str(), name) == 0; };
  if (is(ui::kButtonClass)) {
    switch (style & ui::BS_TYPEMASK) {
      case ui::BS_CHECKBOX:
      case ui::BS_AUTOCHECKBOX: return Kind::Check;
      case ui::BS_RADIOBUTTON:
      case ui::BS_AUTORADIOBUTTON: return Kind::Radio;
      case ui::BS_GROUPBOX: return Kind::Group;
      case ui::BS_OWNERDRAW: return Kind::OwnerItem;
      default: return Kind::Push;
    }
  }
  if (is(ui::kStaticClass)) return (style & ui::SS_TYPEMASK) == ui::SS_OWNERDRAW ? Kind::OwnerItem : Kind::Label;
  if (is(ui::kEditClass)) return (style & ui::ES_MULTILINE) ? Kind::MultiEdit : Kind::Edit;
  if (is(ui::kListBoxClass)) return Kind::List;
  if (is(ui::kComboBoxClass)) return Kind::Combo;
  if (is(ui::kProgressClass)) return Kind::Progress;
  if (is(ui::kToolbarClass)) return Kind::Toolbar;
  if (is(ui::kStatusClass)) return Kind::Status;
  if (is("tooltips_class32")) return Kind::Hidden;
  return Kind::Surface;
}

QColor Background(HWND h) {
  std::string cls = ui::GetClassName(h);
  if (strcasecmp(cls.c_str(), ui::kDialogClass) == 0) return Color(ui::GetSysColor(ui::COLOR_BTNFACE));
  if (strcasecmp(cls.c_str(), "MDICLIENT") == 0) return QColor(128, 128, 128);
  ui::WindowClass info;
  if (ui::GetClassInfo(cls, info) && info.background > 0) return Color(ui::GetSysColor(info.background - 1));
  return Color(ui::GetSysColor(ui::COLOR_WINDOW));
}

int MenuBarHeight() { return 19; }

// Controls whose text stands on the dialog's face, the core's button face:
// Qt's own greyed text is nearly that colour and would vanish, so a disabled
// one shows its text in the core's grey.
void GreyWhenDisabled(QWidget* w) {
  QPalette palette = w->palette();
  const QColor grey = Color(ui::GetSysColor(ui::COLOR_GRAYTEXT));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, grey);
  }
  w->setPalette(palette);
}

class DisplayImpl : public ui::Display, public QObject {
 public:
  DisplayImpl() {
    qApp->installEventFilter(this);
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState s) {
      bool active = s == Qt::ApplicationActive;
      ui::Loop().Post([active] { ui::ActivateApp(active); });
    });
  }
  ~DisplayImpl() override {
    qApp->removeEventFilter(this);
    for (auto& [h, e] : entries_)
      if (e.top) delete e.widget;
    entries_.clear();
    for (auto* icon : trays_) delete icon;
  }

  // ---- told by the core ----
  void WindowCreated(HWND h) override {
    // A new window is not mirrored yet: a destroyed one left the map, and
    // handles of reused slots differ in their generation.
    VARN_CHECK(entries_.find(h) == entries_.end());
    auto style = static_cast<uint32_t>(ui::GetWindowLong(h, ui::GWL_STYLE));
    bool top = (style & ui::WS_CHILD) == 0;
    Entry e;
    e.h = h;
    e.top = top;
    e.kind = KindOf(h, top);
    if (e.kind == Kind::Hidden) {
      entries_[h] = e;
      return;
    }
    QWidget* parent = nullptr;
    if (!top) {
      auto p = entries_.find(ui::GetParent(h));
      if (p == entries_.end() || p->second.client == nullptr) {
        e.kind = Kind::Hidden;
        entries_[h] = e;
        return;
      }
      parent = p->second.client;
    }
    switch (e.kind) {
      case Kind::Frame: {
        auto* frame = new FrameWidget(h);
        frame->setProperty("varn", true);
        bool dialog = strcasecmp(ui::GetClassName(h).c_str(), ui::kDialogClass) == 0;
        if (dialog) frame->setWindowFlags(Qt::Dialog);
        auto* client = new SurfaceWidget(h, frame, Background(h), false);
        frame->client = client;
        e.widget = frame;
        e.client = client;
        // An owned window stays above its owner (a dialog over the window
        // that opened it, a tool window over the main window); a dialog
        // without an owner above the window the user works in.
        HWND owner = ui::GetParent(h);
        if (owner == 0 && dialog) owner = ui::GetActiveWindow();
        if (owner != 0) BelongTo(frame, TopWidget(owner));
        break;
      }
      case Kind::Surface: {
        // A child with a caption (a document window) gets its frame round it.
        if ((style & ui::WS_CAPTION) == ui::WS_CAPTION) {
          auto* frame = new ChildFrameWidget(h, parent, (style & ui::WS_THICKFRAME) ? 4 : 1);
          parent = frame;
          e.framed = true;
        }
        auto* s = new SurfaceWidget(h, parent, Background(h), false);
        e.widget = e.framed ? parent : s;
        e.client = s;
        if (e.framed) s->show();
        if (style & ui::WS_HSCROLL) s->bars[ui::SB_HORZ] = MakeScrollBar(s, h, ui::SB_HORZ);
        if (style & ui::WS_VSCROLL) s->bars[ui::SB_VERT] = MakeScrollBar(s, h, ui::SB_VERT);
        break;
      }
      case Kind::OwnerItem:
        e.widget = new SurfaceWidget(h, parent, Color(ui::GetSysColor(ui::COLOR_BTNFACE)), true);
        break;
      case Kind::Push: {
        auto* b = new QPushButton(parent);
        QObject::connect(b, &QPushButton::clicked, [h] { QueueSimple(h, ui::WM_UI_CLICK, 0, 0); });
        e.widget = b;
        break;
      }
      case Kind::Check:
      case Kind::Radio: {
        QAbstractButton* b = e.kind == Kind::Check ? static_cast<QAbstractButton*>(new QCheckBox(parent))
                                                   : static_cast<QAbstractButton*>(new QRadioButton(parent));
        b->setAutoExclusive(false);
        QObject::connect(b, &QAbstractButton::clicked, [h, b] {
          int check = 0;
          ui::GetButtonCheck(h, check);
          QSignalBlocker block(b);
          b->setChecked(check != 0);  // the core decides; it reports any change
          QueueSimple(h, ui::WM_UI_CLICK, 0, 0);
        });
        e.widget = b;
        break;
      }
      case Kind::Group:
        e.widget = new QGroupBox(parent);
        e.client = e.widget;
        break;
      case Kind::Label: {
        auto* l = new QLabel(parent);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setWordWrap(true);
        e.widget = l;
        break;
      }
      case Kind::Edit:
        e.widget = new LineEditWidget(h, parent);
        break;
      case Kind::MultiEdit:
        e.widget = new MultiEditWidget(h, parent);
        break;
      case Kind::List: {
        auto* v = new QListView(parent);
        auto* model = new ListModel;
        model->setParent(v);
        v->setModel(model);
        v->setItemDelegate(new ListDelegate(h, model, v));  // the view does not own its delegate
        v->setSelectionMode(QAbstractItemView::NoSelection);
        v->setUniformItemSizes((style & ui::LBS_OWNERDRAWVARIABLE) == 0);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        QObject::connect(v, &QListView::pressed, [h](const QModelIndex& i) {
          bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
          QueueSimple(h, ui::WM_UI_SELECT, static_cast<ui::WPARAM>(i.row()), ctrl ? 2 : 0);
        });
        QObject::connect(v, &QListView::doubleClicked, [h](const QModelIndex& i) {
          QueueSimple(h, ui::WM_UI_SELECT, static_cast<ui::WPARAM>(i.row()), 1);
        });
        e.widget = v;
        e.model = model;
        break;
      }
      case Kind::Combo: {
        auto* c = new QComboBox(parent);
        if ((style & 0x3) == ui::CBS_DROPDOWN) {  // with an edit part the user types into
          c->setEditable(true);
          c->setLineEdit(new ComboEditWidget(h, c));
          c->setInsertPolicy(QComboBox::NoInsert);
        }
        QObject::connect(c, &QComboBox::activated, [h](int i) {
          QueueSimple(h, ui::WM_UI_SELECT, static_cast<ui::WPARAM>(i), 0);
        });
        e.widget = c;
        break;
      }
      case Kind::Progress: {
        auto* p = new QProgressBar(parent);
        p->setTextVisible(false);
        e.widget = p;
        break;
      }
      case Kind::Toolbar:
        e.widget = new ToolbarWidget(h, parent);
        break;
      case Kind::Status:
        e.widget = new StatusWidget(h, parent);
        break;
      case Kind::Hidden:
        break;
    }
    if (e.kind == Kind::Check || e.kind == Kind::Radio || e.kind == Kind::Group || e.kind == Kind::Label) {
      GreyWhenDisabled(e.widget);
    }
    if (e.widget != nullptr) {
      e.widget->setFocusPolicy(e.top ? Qt::StrongFocus : Qt::NoFocus);
      e.widget->hide();
    }
    e.dirty = kAll;
    entries_[h] = e;
    if (e.framed) documentsChanged_ = true;
  }

  void WindowDestroyed(HWND h) override {
    auto found = entries_.find(h);
    if (found == entries_.end()) return;
    if (found->second.framed) documentsChanged_ = true;
    if (QWidget* w = found->second.widget) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    entries_.erase(found);
    if (toolTipOwner_ == h) toolTipOwner_ = 0;
  }

  void WindowChanged(HWND h, uint32_t what) override {
    // Focus and titles decide which document caption shows active and what
    // the frame's title names.
    if (what & (ui::Display::kFocus | ui::Display::kText | ui::Display::kShown)) documentsChanged_ = true;
    auto found = entries_.find(h);
    if (found == entries_.end()) return;
    if ((what & ui::Display::kMoved) && found->second.client != nullptr) {
      ui::InvalidateRect(h, nullptr, true);  // a new size is painted anew
    }
    found->second.dirty |= what;
  }

  void MenuChanged(ui::HMENU menu) override { changedMenus_.insert(menu); }

  void TrayChanged() override { trayDirty_ = true; }

  void Draw(HWND h, std::vector<ui::DrawOp>&& ops) override {
    auto found = entries_.find(h);
    if (found == entries_.end()) return;
    Entry& e = found->second;
    auto* surface = dynamic_cast<SurfaceWidget*>(e.client != nullptr ? e.client : e.widget);
    if (surface == nullptr) {
      Promote(e);  // a control that draws itself now (subclassed): its surface shows it
      surface = dynamic_cast<SurfaceWidget*>(e.widget);
      if (surface == nullptr) return;
    }
    ui::RECT r;
    ui::GetClientRect(h, r);
    QSize size(std::max(r.right, 1), std::max(r.bottom, 1));
    if (surface->surface.size() != size) {
      // Opaque, in the form the widgets' backing store takes without a
      // conversion of every pixel.
      QImage fresh(size, QImage::Format_RGB32);
      fresh.fill(Background(h));
      QPainter p(&fresh);
      if (!surface->surface.isNull()) p.drawImage(0, 0, surface->surface);
      surface->surface = fresh;
    }
    {
      QPainter p(&surface->surface);
      Replay(p, ops);
    }
    surface->update(Extent(ops, size));
  }

  // Where drawing steps reach (texts to the right edge: their width may
  // have come from the core's fixed metrics).
  static QRect Extent(const std::vector<ui::DrawOp>& ops, QSize size) {
    QRect all;
    for (const ui::DrawOp& op : ops) {
      QRect r;
      switch (op.kind) {
        case ui::DrawOp::Lines:
        case ui::DrawOp::Polygon:
        case ui::DrawOp::Pixel:
          for (const ui::POINT& pt : op.points) r |= QRect(pt.x, pt.y, 1, 1);
          break;
        case ui::DrawOp::Text:
          r = QRect(QPoint(op.rect.left, op.rect.top), QPoint(size.width(), op.rect.bottom));
          break;
        default:
          r = QRect(QPoint(op.rect.left, op.rect.top), QPoint(op.rect.right, op.rect.bottom));
          break;
      }
      int pad = op.penWidth + 1;
      all |= r.adjusted(-pad, -pad, pad, pad);
    }
    // Never beyond the surface: the scroll bars beside it need no repaint.
    return all & QRect(QPoint(0, 0), size);
  }

  bool MeasureText(const ui::DrawFont& font, std::string_view text, ui::SIZE& size) override {
    const qreal fixed = FixedAdvance(font);
    auto plain = [](char c) { return PlainByte(static_cast<unsigned char>(c)); };
    if (fixed > 0 && std::all_of(text.begin(), text.end(), plain)) {
      size.cx = qRound(fixed * static_cast<qreal>(text.size()));
    } else {
      size.cx = MetricsFor(font).horizontalAdvance(FromAnsi(text));
    }
    size.cy = font.height;
    return true;
  }

  void CursorChanged(ui::HCURSOR cursor) override {
    static const std::map<uint32_t, Qt::CursorShape> shapes = {
        {ui::IDC_ARROW, Qt::ArrowCursor},     {ui::IDC_IBEAM, Qt::IBeamCursor},     {ui::IDC_WAIT, Qt::WaitCursor},
        {ui::IDC_CROSS, Qt::CrossCursor},     {ui::IDC_UPARROW, Qt::UpArrowCursor}, {ui::IDC_SIZE, Qt::SizeAllCursor},
        {ui::IDC_SIZENWSE, Qt::SizeFDiagCursor}, {ui::IDC_SIZENESW, Qt::SizeBDiagCursor},
        {ui::IDC_SIZEWE, Qt::SizeHorCursor}, {ui::IDC_SIZENS, Qt::SizeVerCursor}, {ui::IDC_SIZEALL, Qt::SizeAllCursor},
        {ui::IDC_NO, Qt::ForbiddenCursor},    {ui::IDC_HAND, Qt::PointingHandCursor},
        {ui::IDC_APPSTARTING, Qt::BusyCursor}, {ui::IDC_HELP, Qt::WhatsThisCursor}};
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (cursor == 0) shape = Qt::BlankCursor;
    if (auto it = shapes.find(ui::CursorSystemId(cursor)); it != shapes.end()) shape = it->second;
    if (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    if (shape != Qt::ArrowCursor) QApplication::setOverrideCursor(QCursor(shape));
  }

  void ClipboardChanged(const std::string& text) override {
    QGuiApplication::clipboard()->setText(Lines(text));
  }

  bool ClipboardText(std::string& text) override {
    QString s = QGuiApplication::clipboard()->text();
    if (s.isEmpty()) return false;
    s.replace(QString("\r\n"), QString("\n"));
    s.replace(QChar('\n'), QString("\r\n"));
    text = ToAnsi(s);
    return true;
  }

  void ShowToolTip(HWND toolbar, int, const std::string& text) override {
    toolTipOwner_ = toolbar;
    toolTipText_ = text;
    ui::POINT at;
    ui::GetCursorPos(at);
    if (!text.empty()) QToolTip::showText(QPoint(at.x, at.y), FromAnsi(text));
  }

  void ScrollSurface(HWND h, int32_t dx, int32_t dy) override {
    Entry* e = EntryOf(h);
    if (e == nullptr) return;
    auto* s = dynamic_cast<SurfaceWidget*>(e->client != nullptr ? e->client : e->widget);
    if (s == nullptr || s->surface.isNull()) return;
    // The pixels move in place; what comes into view is painted anew.
    QImage& image = s->surface;
    const int width = image.width(), height = image.height();
    const qsizetype line = image.bytesPerLine();
    if (std::abs(dy) >= height || std::abs(dx) >= width) return;
    uchar* bits = image.bits();
    if (dy > 0) std::memmove(bits + dy * line, bits, static_cast<size_t>((height - dy) * line));
    if (dy < 0) std::memmove(bits, bits - dy * line, static_cast<size_t>((height + dy) * line));
    if (dx != 0) {
      const int pixel = image.depth() / 8;
      for (int y = 0; y < height; ++y) {
        uchar* row = bits + y * line;
        if (dx > 0) std::memmove(row + dx * pixel, row, static_cast<size_t>((width - dx) * pixel));
        if (dx < 0) std::memmove(row, row - dx * pixel, static_cast<size_t>((width + dx) * pixel));
      }
    }
    // The widget's shown pixels move too (its scroll bars stay); the caret
    // drawn over them moved with them and is painted away.
    s->scroll(dx, dy, QRect(0, 0, width, height));
    if (caretWindow_ == h) {
      const ui::RECT& r = caretShown_;
      s->update(QRect(r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top));
    }
  }

  void CaretChanged(HWND previous) override {
    ui::CaretInfo now = ui::GetCaretInfo();
    auto repaint = [&](HWND h, const ui::RECT& r) {
      Entry* e = EntryOf(h);
      QWidget* w = e == nullptr ? nullptr : (e->client != nullptr ? e->client : e->widget);
      if (w != nullptr) w->update(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    };
    repaint(previous, caretShown_);
    repaint(caretWindow_, caretShown_);
    repaint(now.window, now.rect);
    caretWindow_ = now.window;
    caretShown_ = now.rect;
  }

  bool TrackPopupMenu(ui::HMENU menu, int32_t x, int32_t y, HWND owner) override {
    QMenu* q = BuildMenu(menu, owner, nullptr, true);
    popups_.push_back(q);
    auto chosen = std::make_shared<bool>(false);
    QObject::connect(q, &QMenu::triggered, [chosen, owner](QAction* a) {
      *chosen = true;
      QueueSimple(owner, ui::WM_UI_MENURESULT, a->data().toUInt(), 0);
    });
    QObject::connect(q, &QMenu::aboutToHide, [chosen, owner, q] {
      // Qt reports the chosen item after it hides the menu: nothing chosen
      // is known only once Qt's events of this turn are done.
      ui::Loop().Post([chosen, owner] {
        if (!*chosen) QueueSimple(owner, ui::WM_UI_MENURESULT, 0, 0);
      });
      q->deleteLater();
    });
    q->popup(QPoint(x, y));
    return true;
  }

  // ---- choosers and printing ----

  // The top-level widget of a window.
  QWidget* TopWidget(HWND window) {
    HWND top = window;
    while (top != 0 && (ui::GetWindowLong(top, ui::GWL_STYLE) & ui::WS_CHILD)) top = ui::GetParent(top);
    Entry* e = EntryOf(top);
    return e == nullptr ? nullptr : e->widget;
  }

  // The window a dialog of the display (a chooser, a message box) belongs
  // to: the one the user works in, the core's active window, when it shows
  // and takes input (a modal dialog that asked for a colour); else the
  // owner's top-level window.
  QWidget* DialogOwner(HWND owner) {
    HWND active = ui::GetActiveWindow();
    if (active != 0 && ui::IsWindowVisible(active) && ui::IsWindowEnabled(active)) {
      if (QWidget* w = TopWidget(active); w != nullptr && w->isVisible()) return w;
    }
    QWidget* w = TopWidget(owner);
    return w != nullptr && w->isVisible() ? w : nullptr;
  }

  // Makes window a transient of owner's window for the window manager: it
  // stays above its owner whatever opens and closes meanwhile, and the
  // focus comes back to the owner when it closes. No parent of Qt's: a
  // disabled owner (a modal loop disables it) would disable it too.
  static void BelongTo(QWidget* window, QWidget* owner) {
    if (owner == nullptr) return;
    window->winId();
    owner->winId();
    if (window->windowHandle() != nullptr) window->windowHandle()->setTransientParent(owner->windowHandle());
  }

  // Places a dialog of the display centred over its owner (over the
  // screen without one), kept on the screen.
  static void PlaceOver(QWidget* dialog, QWidget* owner) {
    dialog->ensurePolished();
    QSize size = dialog->testAttribute(Qt::WA_Resized) ? dialog->size() : dialog->sizeHint();
    QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QRect over = owner != nullptr ? owner->frameGeometry() : area;
    QPoint at = over.center() - QPoint(size.width() / 2, size.height() / 2);
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    dialog->resize(size);
    dialog->move(at);
  }

  // Shows a dialog modally over owner and runs the core's loop until it is
  // done: its result (QDialog::Accepted or Rejected); a quit rejects it.
  static int RunDialog(QDialog* dialog, QWidget* owner) {
    auto result = std::make_shared<int>(-1);
    QObject::connect(dialog, &QDialog::finished, [result](int r) {
      *result = r;
      WakeModalLoop();
    });
    dialog->setWindowModality(Qt::ApplicationModal);
    BelongTo(dialog, owner);
    PlaceOver(dialog, owner);
    dialog->show();
    bool quit = !ui::RunModalLoop([&] { return *result >= 0; });
    if (quit && *result < 0) dialog->reject();
    dialog->hide();
    return quit ? QDialog::Rejected : *result;
  }

  static QString NativeName(const std::string& path) { return QString::fromUtf8(platform::NativePath(path)); }
  static std::string InternalPath(const QString& path) { return platform::InternalName(path.toUtf8().toStdString()); }

  // "Description (*.a *.b)" for the filter pair (description, "*.a;*.b").
  static QString NameFilter(const std::pair<std::string, std::string>& filter) {
    QString patterns = FromAnsi(filter.second);
    patterns.replace(QChar(';'), QChar(' '));
    QString description = FromAnsi(filter.first);
    if (description.endsWith(QChar(')')) && description.contains(QChar('('))) {
      QString inside = description.mid(description.lastIndexOf(QChar('(')) + 1).chopped(1);
      inside.replace(QChar(';'), QChar(' '));
      if (inside.simplified() == patterns.simplified()) return description;
    }
    return description + " (" + patterns + ")";
  }

  int RunChooser(ui::ChooserRequest& r) override {
    // The dialogs have no parent widget (see BelongTo): owner stands over them.
    QWidget* owner = DialogOwner(r.owner);
    switch (r.kind) {
      case ui::ChooserKind::Open:
      case ui::ChooserKind::Save:
      case ui::ChooserKind::Folder: {
        std::unique_ptr<QFileDialog> d(new QFileDialog);
        d->setOption(QFileDialog::DontUseNativeDialog);
        if (!r.title.empty()) d->setWindowTitle(FromAnsi(r.title));
        if (r.kind == ui::ChooserKind::Folder) {
          d->setFileMode(QFileDialog::Directory);
          d->setOption(QFileDialog::ShowDirsOnly);
          if (!r.path.empty()) d->setDirectory(NativeName(r.path));
        } else {
          d->setAcceptMode(r.kind == ui::ChooserKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
          // Open: a file that exists; Save: any name in a folder that exists.
          d->setFileMode(r.kind == ui::ChooserKind::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
          d->setOption(QFileDialog::DontConfirmOverwrite);  // the programs ask themselves
          QStringList filters;
          for (const auto& f : r.filters) filters << NameFilter(f);
          if (!filters.isEmpty()) {
            d->setNameFilters(filters);
            int index = r.filterIndex >= 1 && r.filterIndex <= filters.size() ? r.filterIndex : 1;
            d->selectNameFilter(filters[index - 1]);
          }
          if (!r.directory.empty()) d->setDirectory(NativeName(r.directory));
          if (!r.path.empty()) d->selectFile(NativeName(r.path));
        }
        if (RunDialog(d.get(), owner) != QDialog::Accepted || d->selectedFiles().isEmpty()) return 0;
        r.path = InternalPath(d->selectedFiles().first());
        if (r.kind != ui::ChooserKind::Folder) {
          int at = d->nameFilters().indexOf(d->selectedNameFilter());
          if (at >= 0) r.filterIndex = at + 1;
        }
        return 1;
      }
      case ui::ChooserKind::Font: {
        std::unique_ptr<QFontDialog> d(new QFontDialog);
        QFontDialog::FontDialogOptions options = QFontDialog::DontUseNativeDialog;
        if (r.fixedPitchOnly) options |= QFontDialog::MonospacedFonts;
        d->setOptions(options);
        // Heights are pixels at 96 dots per inch; the dialog speaks points.
        QFont offered(r.font.lfFaceName.empty()
                          ? QString((r.font.lfPitchAndFamily & 0xF0) == ui::FF_MODERN ? kFixedFamily : kFontFamily)
                          : Family(r.font.lfFaceName));
        offered.setPointSize(std::max(1, (std::abs(r.font.lfHeight) * 72 + 48) / 96));
        offered.setBold(r.font.lfWeight >= 600);
        offered.setItalic(r.font.lfItalic != 0);
        d->setCurrentFont(offered);
        if (RunDialog(d.get(), owner) != QDialog::Accepted) return 0;
        QFont chosen = d->selectedFont();
        int points = chosen.pointSize() > 0 ? chosen.pointSize() : (chosen.pixelSize() * 72 + 48) / 96;
        if (r.maxSize > 0) points = std::min(points, r.maxSize);
        r.font.lfFaceName = ToAnsi(chosen.family()).substr(0, 31);
        r.font.lfHeight = (std::max(points, 1) * 96 + 36) / 72;
        r.font.lfWeight = chosen.bold() ? ui::FW_BOLD : ui::FW_NORMAL;
        r.font.lfItalic = chosen.italic() ? 1 : 0;
        return 1;
      }
      case ui::ChooserKind::Color: {
        std::unique_ptr<QColorDialog> d(new QColorDialog);
        d->setOption(QColorDialog::DontUseNativeDialog);
        for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i) {
          QColorDialog::setCustomColor(i, Color(r.customColors[i]));
        }
        d->setCurrentColor(Color(r.color));
        if (RunDialog(d.get(), owner) != QDialog::Accepted) return 0;
        QColor c = d->selectedColor();
        r.color = ui::RGB(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
        for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i) {
          QColor k = QColorDialog::customColor(i);
          r.customColors[i] =
              ui::RGB(static_cast<uint8_t>(k.red()), static_cast<uint8_t>(k.green()), static_cast<uint8_t>(k.blue()));
        }
        return 1;
      }
      case ui::ChooserKind::Print: {
        QPrinter printer(QPrinter::HighResolution);
        if (!r.target.printer.empty()) {
          printer.setPrinterName(FromAnsi(r.target.printer));
        } else {
          printer.setOutputFormat(QPrinter::PdfFormat);
          std::string file = r.target.file.empty() ? platform::CurrentFolder() + "/print.pdf" : r.target.file;
          printer.setOutputFileName(NativeName(file));
        }
        std::unique_ptr<QPrintDialog> d(new QPrintDialog(&printer));
        d->setOption(QAbstractPrintDialog::PrintToFile, true);
        d->setOption(QAbstractPrintDialog::PrintSelection, false);
        d->setOption(QAbstractPrintDialog::PrintPageRange, false);
        if (RunDialog(d.get(), owner) != QDialog::Accepted) return 0;
        if (printer.outputFormat() == QPrinter::PdfFormat) {
          r.target = ui::PrintTarget{"", InternalPath(printer.outputFileName())};
        } else {
          r.target = ui::PrintTarget{ToAnsi(printer.printerName()), ""};
        }
        return 1;
      }
    }
    return -1;
  }

  bool PrintDocument(const ui::PrintJob& job, int& result) override {
    QPrinter printer(QPrinter::HighResolution);
    std::string native, temporary;
    if (!job.target.printer.empty()) {
      printer.setPrinterName(FromAnsi(job.target.printer));
    } else {
      // A PDF file is written beside its place and put there whole.
      native = platform::NativePath(job.target.file);
      std::string folder = platform::FolderContaining(native);
      std::string name = native.substr(native.find_last_of('/') + 1);
      temporary = folder + "/." + name + ".printing";
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromUtf8(temporary));
    }
    printer.setDocName(FromAnsi(job.name));
    printer.setResolution(job.dpi);
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QSizeF(job.pageWidth * 25.4 / job.dpi, job.pageHeight * 25.4 / job.dpi),
                                  QPageSize::Millimeter));
    QPainter painter;
    if (!painter.begin(&printer)) {
      result = ui::SP_ERROR;
      return true;
    }
    for (size_t i = 0; i < job.pages.size(); ++i) {
      if (i > 0 && !printer.newPage()) {
        painter.end();
        if (!temporary.empty()) platform::RemoveFile(temporary);
        result = ui::SP_OUTOFDISK;
        return true;
      }
      Replay(painter, job.pages[i]);
    }
    bool ok = painter.end();
    if (!temporary.empty()) {
      ok = ok && platform::ReplaceFile(temporary, native);
      if (!ok) platform::RemoveFile(temporary);
    }
    result = ok ? 1 : ui::SP_OUTOFDISK;
    return true;
  }

  // ---- input ----
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->window()->property("varn").isValid()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    int vk = VirtualKey(key);
    bool alt = key->modifiers() & Qt::AltModifier;
    Input in;
    in.shift = key->modifiers() & Qt::ShiftModifier;
    in.control = key->modifiers() & Qt::ControlModifier;
    in.alt = alt;
    in.target = 0;
    fallback_ = TopOf(widget);
    if (vk != 0) {
      in.message = event->type() == QEvent::KeyPress ? (alt ? ui::WM_SYSKEYDOWN : ui::WM_KEYDOWN)
                                                     : (alt ? ui::WM_SYSKEYUP : ui::WM_KEYUP);
      in.wParam = static_cast<ui::WPARAM>(vk);
      Queue(in);
    }
    if (event->type() == QEvent::KeyPress && !key->text().isEmpty()) {
      QChar c = key->text().at(0);
      // Delete makes no character (Qt gives it the text DEL, 0x7F).
      if ((c.unicode() >= 0x20 && c.unicode() != 0x7F) || c == '\t' || c == '\r' || c == '\b' ||
          c.unicode() == 0x1B || (in.control && c.unicode() < 0x20)) {
        in.message = alt ? ui::WM_SYSCHAR : ui::WM_CHAR;
        in.wParam = static_cast<unsigned char>(ToAnsiChar(c));
        Queue(in);
      }
    }
    return true;
  }

  static int VirtualKey(QKeyEvent* e) {
    int k = e->key();
    bool keypad = e->modifiers() & Qt::KeypadModifier;
    if (keypad) {
      if (k >= Qt::Key_0 && k <= Qt::Key_9) return ui::VK_NUMPAD0 + (k - Qt::Key_0);
      switch (k) {
        case Qt::Key_Plus: return ui::VK_ADD;
        case Qt::Key_Minus: return ui::VK_SUBTRACT;
        case Qt::Key_Asterisk: return ui::VK_MULTIPLY;
        case Qt::Key_Slash: return ui::VK_DIVIDE;
        case Qt::Key_Period: return ui::VK_DECIMAL;
        default: break;
      }
    }
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return ui::VK_F1 + (k - Qt::Key_F1);
    switch (k) {
      case Qt::Key_Tab:
      case Qt::Key_Backtab: return ui::VK_TAB;
      case Qt::Key_Return:
      case Qt::Key_Enter: return ui::VK_RETURN;
      case Qt::Key_Escape: return ui::VK_ESCAPE;
      case Qt::Key_Backspace: return ui::VK_BACK;
      case Qt::Key_Space: return ui::VK_SPACE;
      case Qt::Key_Left: return ui::VK_LEFT;
      case Qt::Key_Right: return ui::VK_RIGHT;
      case Qt::Key_Up: return ui::VK_UP;
      case Qt::Key_Down: return ui::VK_DOWN;
      case Qt::Key_Home: return ui::VK_HOME;
      case Qt::Key_End: return ui::VK_END;
      case Qt::Key_PageUp: return ui::VK_PRIOR;
      case Qt::Key_PageDown: return ui::VK_NEXT;
      case Qt::Key_Insert: return ui::VK_INSERT;
      case Qt::Key_Delete: return ui::VK_DELETE;
      case Qt::Key_Shift: return ui::VK_SHIFT;
      case Qt::Key_Control: return ui::VK_CONTROL;
      case Qt::Key_Alt: return ui::VK_MENU;
      case Qt::Key_CapsLock: return ui::VK_CAPITAL;
      case Qt::Key_NumLock: return ui::VK_NUMLOCK;
      case Qt::Key_Period: return 0xBE;
      case Qt::Key_Comma: return 0xBC;
      case Qt::Key_Minus: return 0xBD;
      case Qt::Key_Slash: return 0xBF;
      default: return 0;
    }
  }

  HWND TopOf(QWidget* widget) const {
    QWidget* top = widget->window();
    for (const auto& [h, e] : entries_)
      if (e.top && e.widget == top) return h;
    return 0;
  }

  static void QueueSimple(HWND h, ui::UINT message, ui::WPARAM w, ui::LPARAM l) {
    Input in;
    in.target = h;
    in.message = message;
    in.wParam = w;
    in.lParam = l;
    in.shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    in.control = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    Queue(in);
  }

  void Enqueue(Input in) { input_.push_back(in); }

  // One input message into the core when its queue holds none: the key
  // state is the one the input was made with when the core takes it.
  void Feed() {
    if (input_.empty() || ui::QueuedMessages() != 0) return;
    Input in = input_.front();
    input_.pop_front();
    if (in.activate) {
      // A disabled window (its modal dialog open) is not made active.
      if (ui::IsWindow(in.target) && ui::IsWindowEnabled(in.target) && ui::IsWindowVisible(in.target) &&
          ui::GetActiveWindow() != in.target) {
        ui::SetForegroundWindow(in.target);
      }
      ui::Loop().SkipWait();
      return;
    }
    ui::SetKeyState(ui::VK_SHIFT, in.shift);
    ui::SetKeyState(ui::VK_CONTROL, in.control);
    ui::SetKeyState(ui::VK_MENU, in.alt);
    HWND target = in.target;
    if (in.message == ui::WM_LBUTTONDOWN || in.message == ui::WM_RBUTTONDOWN) ActivateDocumentOf(target);
    if (target == 0) target = ui::GetFocus();
    if (target == 0) target = ui::GetActiveWindow();
    if (target == 0) target = fallback_;
    if (target != 0) ui::PostMessage(target, in.message, in.wParam, in.lParam);
    ui::Loop().SkipWait();
  }

  bool InputWaiting() const { return !input_.empty(); }

  // A click into a document window (or into a window inside one) makes it
  // the active document first, as a click on its caption does.
  static void ActivateDocumentOf(HWND window) {
    for (HWND w = window; w != 0 && (ui::GetWindowLong(w, ui::GWL_STYLE) & ui::WS_CHILD); w = ui::GetParent(w)) {
      HWND parent = ui::GetParent(w);
      if (strcasecmp(ui::GetClassName(parent).c_str(), "MDICLIENT") != 0) continue;
      if (static_cast<HWND>(ui::SendMessage(parent, ui::WM_MDIGETACTIVE, 0, 0)) != w) {
        ui::PostMessage(parent, ui::WM_MDIACTIVATE, w, 0);
      }
      return;
    }
  }

  // ---- bringing widgets up to date ----
  void Promote(Entry& e) {
    if (e.kind == Kind::Surface || e.kind == Kind::Frame || e.widget == nullptr) return;
    QWidget* parent = e.widget->parentWidget();
    QWidget* old = e.widget;
    auto* s = new SurfaceWidget(e.h, parent, Color(ui::GetSysColor(ui::COLOR_BTNFACE)), false);
    old->hide();
    old->deleteLater();
    e.widget = e.client = s;
    e.model = nullptr;
    e.kind = Kind::Surface;
    e.dirty = kAll;
    SyncOne(e);
  }

  // The MDI client window of a frame, 0 when it has none.
  HWND MdiClientOf(HWND frame) const {
    for (const auto& [h, e] : entries_) {
      if (!e.top && ui::GetParent(h) == frame && strcasecmp(ui::GetClassName(h).c_str(), "MDICLIENT") == 0) return h;
    }
    return 0;
  }

  // The title a top-level window shows: its own, and the active document's
  // after it when it holds documents ("Wrenfold - [first.kdl]").
  std::string ShownTitle(HWND h) const {
    std::string title = ui::GetWindowText(h);
    if (HWND client = MdiClientOf(h)) {
      auto active = static_cast<HWND>(ui::SendMessage(client, ui::WM_MDIGETACTIVE, 0, 0));
      if (active != 0) title += " - [" + ui::GetWindowText(active) + "]";
    }
    return title;
  }

  void Flush() {
    if (documentsChanged_) {
      documentsChanged_ = false;
      for (auto& [h, e] : entries_) {
        if (e.framed && e.widget != nullptr) e.widget->update();
        if (e.top) e.dirty |= ui::Display::kText;
      }
    }
    // Parents before children: a child's widget needs its parent's placed.
    for (auto& [h, e] : entries_) {
      if (e.dirty != 0 && e.widget != nullptr) SyncOne(e);
    }
    if (!changedMenus_.empty()) SyncMenus();
    if (trayDirty_) SyncTray();
  }

  void SyncOne(Entry& e) {
    uint32_t what = e.dirty;
    e.dirty = 0;
    HWND h = e.h;
    if (what & (ui::Display::kMoved | ui::Display::kShown | ui::Display::kMenu)) Place(e);
    if (what & (ui::Display::kMoved | ui::Display::kShown | ui::Display::kScroll)) SyncScrollBars(e);
    if (what & ui::Display::kEnabled) e.widget->setEnabled(ui::IsWindowEnabled(h));
    if (what & (ui::Display::kText | ui::Display::kContent)) SyncContent(e);
    if (what & (ui::Display::kMoved | ui::Display::kShown | ui::Display::kText)) FitText(e);
    if (what & ui::Display::kMenu && e.top) SyncMenuBar(e);
    if (what & ui::Display::kShown) {
      auto style = static_cast<uint32_t>(ui::GetWindowLong(h, ui::GWL_STYLE));
      bool visible = (style & ui::WS_VISIBLE) != 0;
      if (e.top) {
        if (!visible) {
          e.widget->hide();
        } else if (ui::IsIconic(h)) {
          e.widget->showMinimized();
        } else if (ui::IsZoomed(h)) {
          e.widget->showMaximized();
        } else {
          e.widget->show();
        }
      } else {
        e.widget->setVisible(visible);
      }
    }
  }

  // A label, check box or radio button whose text does not fit its
  // rectangle in the dialog font (the rectangles come from the program's
  // dialog units, the font's letters may be wider) shows it a pixel or two
  // smaller, down to kSmallestPixels, rather than cut off.
  static constexpr int kSmallestPixels = 9;
  static void FitText(Entry& e) {
    if (e.kind != Kind::Label && e.kind != Kind::Check && e.kind != Kind::Radio) return;
    QWidget* w = e.widget;
    auto fits = [&] {
      if (auto* label = qobject_cast<QLabel*>(w)) {
        return label->text().isEmpty() || label->heightForWidth(w->width()) <= w->height() ||
               (label->heightForWidth(w->width()) < 0 && label->sizeHint().width() <= w->width());
      }
      // The box (or circle), the space after it and the text; the last
      // pixel or two of an advance are the letter's own spacing.
      auto* button = static_cast<QAbstractButton*>(w);
      const bool radio = e.kind == Kind::Radio;
      QStyle* style = w->style();
      const int before =
          style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, w) +
          style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
      QString shown = button->text();
      shown.replace(QString("&&"), QString("\x01")).remove(QChar('&')).replace(QChar(1), QChar('&'));
      return before + w->fontMetrics().horizontalAdvance(shown) - 2 <= w->width();
    };
    QFont font = QApplication::font();
    for (int pixels = kFontPixels; pixels >= kSmallestPixels; --pixels) {
      font.setPixelSize(pixels);
      if (w->font() != font) w->setFont(font);
      if (fits()) return;
    }
  }

  void Place(Entry& e) {
    ui::RECT r;
    if (!ui::GetWindowRect(e.h, r)) return;
    if (!e.top) {
      e.widget->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
      if (e.framed) {
        auto* frame = static_cast<ChildFrameWidget*>(e.widget);
        const int b = frame->Border(), top = b + ChildFrameWidget::kCaptionHeight;
        e.client->setGeometry(b, top, std::max(0, frame->width() - 2 * b), std::max(0, frame->height() - b - top));
        frame->update();
      }
      return;
    }
    auto* frame = static_cast<FrameWidget*>(e.widget);
    ui::RECT client;
    ui::GetClientRect(e.h, client);
    ui::POINT origin;
    ui::ClientToScreen(e.h, origin);
    int menu = ui::GetMenu(e.h) != 0 ? MenuBarHeight() : 0;
    frame->moving = true;
    frame->setGeometry(origin.x, origin.y - menu, client.right, client.bottom + menu);
    frame->moving = false;
    if (frame->bar != nullptr) frame->bar->setGeometry(0, 0, client.right, menu);
    frame->client->setGeometry(0, menu, client.right, client.bottom);
  }

  void SyncContent(Entry& e) {
    HWND h = e.h;
    std::string text = ui::GetWindowText(h);
    switch (e.kind) {
      case Kind::Frame:
        e.widget->setWindowTitle(FromAnsi(ShownTitle(h)));
        break;
      case Kind::Push: {
        auto* b = static_cast<QPushButton*>(e.widget);
        b->setText(FromAnsi(text));
        b->setShortcut(QKeySequence());  // mnemonics are the core's
        auto style = static_cast<uint32_t>(ui::GetWindowLong(h, ui::GWL_STYLE));
        b->setDefault((style & ui::BS_TYPEMASK) == ui::BS_DEFPUSHBUTTON);
        break;
      }
      case Kind::Check:
      case Kind::Radio: {
        auto* b = static_cast<QAbstractButton*>(e.widget);
        b->setText(FromAnsi(text));
        b->setShortcut(QKeySequence());
        int check = 0;
        ui::GetButtonCheck(h, check);
        QSignalBlocker block(b);
        b->setChecked(check != 0);
        break;
      }
      case Kind::Group:
        static_cast<QGroupBox*>(e.widget)->setTitle(WithoutMnemonic(text));
        break;
      case Kind::Label: {
        auto* l = static_cast<QLabel*>(e.widget);
        auto style = static_cast<uint32_t>(ui::GetWindowLong(h, ui::GWL_STYLE));
        uint32_t type = style & ui::SS_TYPEMASK;
        l->setAlignment((type == ui::SS_CENTER ? Qt::AlignHCenter : type == ui::SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignTop);
        l->setText(WithoutMnemonic(text));
        break;
      }
      case Kind::Edit: {
        auto* l = static_cast<LineEditWidget*>(e.widget);
        auto style = static_cast<uint32_t>(ui::GetWindowLong(h, ui::GWL_STYLE));
        l->setEchoMode((style & ui::ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
        l->Show(text);
        break;
      }
      case Kind::MultiEdit:
        static_cast<MultiEditWidget*>(e.widget)->Show(text);
        break;
      case Kind::List: {
        std::vector<ui::ListItem> items;
        int caret = 0, top = 0;
        if (ui::GetListItems(h, items, caret, top)) {
          e.model->Set(std::move(items));
          auto* v = static_cast<QListView*>(e.widget);
          if (top >= 0 && top < e.model->rowCount(QModelIndex())) {
            v->scrollTo(e.model->index(top), QAbstractItemView::PositionAtTop);
          }
          v->viewport()->update();
        }
        break;
      }
      case Kind::Combo: {
        auto* c = static_cast<QComboBox*>(e.widget);
        std::vector<ui::ListItem> items;
        int current = -1, top = 0;
        if (ui::GetListItems(h, items, current, top)) {
          QSignalBlocker block(c);
          c->clear();
          for (const ui::ListItem& item : items) c->addItem(FromAnsi(item.text));
          c->setCurrentIndex(current);
        }
        if (c->isEditable()) {
          QSignalBlocker block(c);
          c->setEditText(FromAnsi(text));
        }
        break;
      }
      case Kind::Progress: {
        auto* p = static_cast<QProgressBar*>(e.widget);
        int32_t low = 0, high = 0, pos = 0;
        if (ui::GetProgress(h, low, high, pos)) {
          p->setRange(low, high);
          p->setValue(pos);
        }
        break;
      }
      default:
        e.widget->update();
        break;
    }
  }

  // A Qt menu of a core menu: actions carry the command; a sub-menu that
  // opens tells the owner (WM_INITMENUPOPUP). Each Qt menu knows the core
  // menu it shows ("hmenu"), so that a change of that menu's items is
  // shown in place, an open menu staying open (programs grey and check
  // items when a menu opens).
  QMenu* BuildMenu(ui::HMENU menu, HWND owner, QWidget* parent, bool popup) {
    auto* q = new QMenu(parent);
    q->setProperty("hmenu", static_cast<uint>(menu));
    q->setProperty("popup", popup);
    q->setProperty("owner", static_cast<uint>(owner));
    FillMenu(q, menu, owner, popup);
    return q;
  }

  // The label of an item as Qt shows it (a tab before the accelerator).
  static QString Label(ui::HMENU menu, int i) {
    return FromAnsi(ui::GetMenuString(menu, static_cast<ui::UINT>(i), ui::MF_BYPOSITION));
  }

  void FillMenu(QMenu* q, ui::HMENU menu, HWND owner, bool popup) {
    int n = ui::GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
      auto flags = static_cast<uint32_t>(ui::GetMenuState(menu, static_cast<ui::UINT>(i), ui::MF_BYPOSITION));
      if (flags & ui::MF_SEPARATOR) {
        q->addSeparator();
        continue;
      }
      ui::HMENU sub = ui::GetSubMenu(menu, i);
      if (sub != 0) {
        QMenu* child = BuildMenu(sub, owner, q, popup);
        child->setTitle(Label(menu, i));
        q->addMenu(child)->setEnabled((flags & (ui::MF_GRAYED | ui::MF_DISABLED)) == 0);
        continue;
      }
      QAction* a = q->addAction(Label(menu, i));
      auto id = static_cast<uint32_t>(ui::GetMenuItemID(menu, i));
      a->setData(id);
      ShowItemState(a, flags);
      if (!popup) {
        QObject::connect(a, &QAction::triggered, [owner, id] { QueueSimple(owner, ui::WM_COMMAND, id, 0); });
      }
    }
  }

  static void ShowItemState(QAction* a, uint32_t flags) {
    a->setEnabled((flags & (ui::MF_GRAYED | ui::MF_DISABLED)) == 0);
    a->setCheckable((flags & ui::MF_CHECKED) != 0);
    a->setChecked((flags & ui::MF_CHECKED) != 0);
  }

  // Whether the actions still stand for the menu's items one by one
  // (separators, sub-menus, commands in the same places).
  static bool SameItems(const QList<QAction*>& actions, ui::HMENU menu) {
    int n = ui::GetMenuItemCount(menu);
    if (n != actions.size()) return false;
    for (int i = 0; i < n; ++i) {
      QAction* a = actions[i];
      auto flags = static_cast<uint32_t>(ui::GetMenuState(menu, static_cast<ui::UINT>(i), ui::MF_BYPOSITION));
      ui::HMENU sub = ui::GetSubMenu(menu, i);
      if ((flags & ui::MF_SEPARATOR) != 0) {
        if (!a->isSeparator()) return false;
      } else if (sub != 0) {
        if (a->menu() == nullptr || a->menu()->property("hmenu").toUInt() != sub) return false;
      } else if (a->isSeparator() || a->menu() != nullptr ||
                 a->data().toUInt() != static_cast<uint32_t>(ui::GetMenuItemID(menu, i))) {
        return false;
      }
    }
    return true;
  }

  // A menu whose items changed: their texts and states in place, or, when
  // items came or went, the menu filled anew (still the same menu).
  void UpdateMenu(QMenu* q, ui::HMENU menu) {
    const QList<QAction*> actions = q->actions();
    if (SameItems(actions, menu)) {
      for (int i = 0; i < actions.size(); ++i) {
        QAction* a = actions[i];
        if (a->isSeparator()) continue;
        QString label = Label(menu, i);
        if (a->menu() != nullptr) {
          if (a->menu()->title() != label) a->menu()->setTitle(label);
          a->setEnabled((ui::GetMenuState(menu, static_cast<ui::UINT>(i), ui::MF_BYPOSITION) &
                         static_cast<int>(ui::MF_GRAYED | ui::MF_DISABLED)) == 0);
          continue;
        }
        if (a->text() != label) a->setText(label);
        ShowItemState(a, static_cast<uint32_t>(ui::GetMenuState(menu, static_cast<ui::UINT>(i), ui::MF_BYPOSITION)));
      }
      return;
    }
    for (QAction* a : actions) {
      if (a->menu() != nullptr) a->menu()->deleteLater();
    }
    q->clear();
    FillMenu(q, menu, static_cast<HWND>(q->property("owner").toUInt()), q->property("popup").toBool());
  }

  void SyncMenuBar(Entry& e) {
    auto* frame = static_cast<FrameWidget*>(e.widget);
    ui::HMENU menu = ui::GetMenu(e.h);
    if (frame->bar != nullptr) {
      frame->bar->hide();
      frame->bar->deleteLater();
      frame->bar = nullptr;
    }
    if (menu != 0) {
      auto* bar = new QMenuBar(frame);
      bar->setProperty("hmenu", static_cast<uint>(menu));
      HWND owner = e.h;
      int n = ui::GetMenuItemCount(menu);
      for (int i = 0; i < n; ++i) {
        ui::HMENU sub = ui::GetSubMenu(menu, i);
        QString title = Label(menu, i);
        if (sub == 0) {
          auto id = static_cast<uint32_t>(ui::GetMenuItemID(menu, i));
          QAction* a = bar->addAction(title);
          a->setData(id);
          ShowItemState(a, static_cast<uint32_t>(ui::GetMenuState(menu, static_cast<ui::UINT>(i), ui::MF_BYPOSITION)));
          QObject::connect(a, &QAction::triggered, [owner, id] { QueueSimple(owner, ui::WM_COMMAND, id, 0); });
          continue;
        }
        QMenu* q = BuildMenu(sub, owner, bar, false);
        q->setTitle(title);
        QObject::connect(q, &QMenu::aboutToShow, [owner, sub, i] {
          QueueSimple(owner, ui::WM_INITMENUPOPUP, sub, i);
        });
        QAction* a = bar->addMenu(q);
        a->setEnabled((ui::GetMenuState(menu, static_cast<ui::UINT>(i), ui::MF_BYPOSITION) &
                       static_cast<int>(ui::MF_GRAYED | ui::MF_DISABLED)) == 0);
      }
      frame->bar = bar;
      bar->show();
    }
    Place(e);
  }

  // The core menus whose items changed since the last flush, shown anew
  // wherever they show: in a menu bar (its titles in place while the same
  // menus stand there), in a menu of one, or in an open popup menu.
  void SyncMenus() {
    std::set<ui::HMENU> changed;
    changed.swap(changedMenus_);
    for (auto& [h, e] : entries_) {
      if (!e.top || e.widget == nullptr) continue;
      QMenuBar* bar = static_cast<FrameWidget*>(e.widget)->bar;
      if (bar == nullptr) continue;
      auto barMenu = static_cast<ui::HMENU>(bar->property("hmenu").toUInt());
      if (changed.contains(barMenu)) {
        if (!ui::IsMenu(barMenu) || !SameItems(bar->actions(), barMenu)) {
          SyncMenuBar(e);
          continue;
        }
        const QList<QAction*> actions = bar->actions();
        for (int i = 0; i < actions.size(); ++i) {
          QString label = Label(barMenu, i);
          if (actions[i]->menu() != nullptr) {
            if (actions[i]->menu()->title() != label) actions[i]->menu()->setTitle(label);
          } else if (actions[i]->text() != label) {
            actions[i]->setText(label);
          }
          actions[i]->setEnabled((ui::GetMenuState(barMenu, static_cast<ui::UINT>(i), ui::MF_BYPOSITION) &
                                  static_cast<int>(ui::MF_GRAYED | ui::MF_DISABLED)) == 0);
        }
      }
      for (QMenu* q : bar->findChildren<QMenu*>()) {
        auto m = static_cast<ui::HMENU>(q->property("hmenu").toUInt());
        if (changed.contains(m) && ui::IsMenu(m)) UpdateMenu(q, m);
      }
    }
    for (const QPointer<QMenu>& popup : popups_) {
      if (popup == nullptr) continue;
      for (QMenu* q : popup->findChildren<QMenu*>(Qt::FindChildrenRecursively) << popup.data()) {
        auto m = static_cast<ui::HMENU>(q->property("hmenu").toUInt());
        if (changed.contains(m) && ui::IsMenu(m)) UpdateMenu(q, m);
      }
    }
    std::erase_if(popups_, [](const QPointer<QMenu>& p) { return p == nullptr; });
  }

  void SyncTray() {
    trayDirty_ = false;
    for (auto* icon : trays_) delete icon;
    trays_.clear();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    for (const ui::NotifyIconData& d : ui::TrayIcons()) {
      auto* icon = new QSystemTrayIcon;
      icon->setToolTip(FromAnsi(d.tip));
      QPixmap pixmap(16, 16);
      pixmap.fill(QColor(0, 0, 128));
      icon->setIcon(QIcon(pixmap));
      HWND window = d.window;
      ui::UINT message = d.callbackMessage;
      QObject::connect(icon, &QSystemTrayIcon::activated, [window, message](QSystemTrayIcon::ActivationReason r) {
        QPoint at = QCursor::pos();
        ui::SetCursorPosition(at.x(), at.y());
        QueueSimple(window, message, 0, r == QSystemTrayIcon::Context ? ui::WM_RBUTTONDOWN : ui::WM_LBUTTONDOWN);
      });
      icon->show();
      trays_.push_back(icon);
    }
  }

  // ---- scroll bars of program windows ----
  QScrollBar* MakeScrollBar(QWidget* parent, HWND h, int bar) {
    auto* b = new QScrollBar(bar == ui::SB_VERT ? Qt::Vertical : Qt::Horizontal, parent);
    b->setFocusPolicy(Qt::NoFocus);
    ui::UINT message = bar == ui::SB_VERT ? ui::WM_VSCROLL : ui::WM_HSCROLL;
    QObject::connect(b, &QAbstractSlider::actionTriggered, [h, b, message](int action) {
      uint16_t code;
      switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = ui::SB_LINEDOWN; break;
        case QAbstractSlider::SliderSingleStepSub: code = ui::SB_LINEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = ui::SB_PAGEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = ui::SB_PAGEUP; break;
        case QAbstractSlider::SliderToMinimum: code = ui::SB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = ui::SB_BOTTOM; break;
        case QAbstractSlider::SliderMove: code = ui::SB_THUMBTRACK; break;
        default: return;
      }
      QueueSimple(h, message, ui::MAKEWPARAM(code, static_cast<uint16_t>(b->sliderPosition())), 0);
    });
    QObject::connect(b, &QAbstractSlider::sliderReleased, [h, b, message] {
      QueueSimple(h, message, ui::MAKEWPARAM(ui::SB_THUMBPOSITION, static_cast<uint16_t>(b->sliderPosition())), 0);
      QueueSimple(h, message, ui::SB_ENDSCROLL, 0);
    });
    return b;
  }

  void SyncScrollBars(Entry& e) {
    auto* s = dynamic_cast<SurfaceWidget*>(e.client);
    if (s == nullptr || (s->bars[0] == nullptr && s->bars[1] == nullptr)) return;
    ui::RECT client;
    ui::GetClientRect(e.h, client);
    for (int bar : {ui::SB_HORZ, ui::SB_VERT}) {
      QScrollBar* b = s->bars[bar];
      if (b == nullptr) continue;
      ui::SCROLLINFO si;
      si.fMask = ui::SIF_ALL;
      ui::GetScrollInfo(e.h, bar, si);
      int last = std::max(si.nMin, si.nMax - (si.nPage > 0 ? static_cast<int>(si.nPage) - 1 : 0));
      // Each setter repaints the bar; only what changed is set.
      QSignalBlocker block(b);
      if (b->minimum() != si.nMin || b->maximum() != last) b->setRange(si.nMin, last);
      int page = std::max(1, static_cast<int>(si.nPage));
      if (b->pageStep() != page) b->setPageStep(page);
      if (b->singleStep() != 1) b->setSingleStep(1);
      if (!b->isSliderDown() && b->value() != si.nPos) b->setValue(si.nPos);
      if (b->isEnabled() != (last > si.nMin)) b->setEnabled(last > si.nMin);
      if (bar == ui::SB_VERT) {
        b->setGeometry(client.right, 0, ui::kScrollBarSize, client.bottom);
      } else {
        b->setGeometry(0, client.bottom, client.right, ui::kScrollBarSize);
      }
      b->show();
    }
  }

  Entry* EntryOf(HWND h) {
    auto found = entries_.find(h);
    return found == entries_.end() ? nullptr : &found->second;
  }

  std::map<HWND, Entry> entries_;
  bool documentsChanged_ = false;
  std::set<ui::HMENU> changedMenus_;
  std::vector<QPointer<QMenu>> popups_;  // popup menus shown (TrackPopupMenu)
  std::deque<Input> input_;
  std::vector<QSystemTrayIcon*> trays_;
  bool trayDirty_ = false;
  HWND fallback_ = 0;
  HWND caretWindow_ = 0;  // where the caret was shown last
  ui::RECT caretShown_;
  HWND toolTipOwner_ = 0;
  std::string toolTipText_;
};

void Queue(Input input) {
  if (the != nullptr) the->Enqueue(input);
}

// ---- Qt itself ----

struct Runtime {
  int argc = 1;
  char name[8] = "varn";
  char* argv[2] = {name, nullptr};
  // Qt's application object lives to the end of the process: destroying it
  // during the static destruction at exit crashes inside Qt.
  QApplication* app = nullptr;
  std::unique_ptr<DisplayImpl> display;
  platform::MessageBoxHandler previousBoxes;
  platform::EventLoop::Handle tick = 0;
};

Runtime& R() {
  // Lives for the process: Attach fills it, Detach ends the display and timer (the Qt application stays).
  static Runtime runtime;
  return runtime;
}

void Tick() {
  R().tick = ui::Loop().AddTimer(kTickMs, [] { Tick(); });
}

// Widgets of destroyed windows go with deleteLater; without Qt's own event
// loop running, nothing deletes them unless asked (each turn, here).
void DeleteLaterNow() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// What Qt asked of the window system goes out now. Qt sends its buffered
// requests to the X server (a freshly painted menu's pixels among them) when
// its own event loop is about to wait; it never waits here (the core's loop
// does), so it is told at the end of every turn. Without this a menu that
// opens while the program is otherwise idle shows unpainted until something
// else makes Qt talk to the server.
void SendToWindowSystem() {
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) emit dispatcher->aboutToBlock();
}

void Turn() {
  if (the == nullptr) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  DeleteLaterNow();
  if (the == nullptr) return;
  the->Flush();
  the->Feed();
  SendToWindowSystem();
}

platform::BoxAnswer ShowBox(const platform::MessageBoxRequest& request) {
  auto* box = new QMessageBox;
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  box->setWindowTitle(FromAnsi(request.title));
  box->setText(Lines(std::string(request.text)));
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  switch (request.kind) {
    case platform::BoxKind::Warning:
      box->setIcon(QMessageBox::Warning);
      break;
    case platform::BoxKind::Question:
      box->setIcon(QMessageBox::Question);
      buttons = QMessageBox::Yes | QMessageBox::No;
      break;
    case platform::BoxKind::QuestionWithCancel:
      box->setIcon(QMessageBox::Question);
      buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      break;
  }
  box->setStandardButtons(buttons);
  auto answer = std::make_shared<int>(0);
  QObject::connect(box, &QMessageBox::buttonClicked, [answer, box](QAbstractButton* b) {
    *answer = box->standardButton(b);
    WakeModalLoop();
  });
  QObject::connect(box, &QDialog::rejected, [answer] {
    if (*answer == 0) *answer = QMessageBox::Cancel;
    WakeModalLoop();
  });
  box->setWindowModality(Qt::ApplicationModal);
  if (the != nullptr) {
    QWidget* owner = the->DialogOwner(request.owner);
    DisplayImpl::BelongTo(box, owner);
    DisplayImpl::PlaceOver(box, owner);
  }
  box->show();
  // The core's modal loop: timers, sockets and other programs' messages go
  // on while the box is open; a quit answers it with its safe choice.
  bool quit = !ui::RunModalLoop([&] { return *answer != 0; });
  box->hide();
  box->deleteLater();
  int got = quit ? 0 : *answer;
  switch (request.kind) {
    case platform::BoxKind::Warning: return platform::BoxAnswer::Ok;
    case platform::BoxKind::Question: return got == QMessageBox::Yes ? platform::BoxAnswer::Yes : platform::BoxAnswer::No;
    case platform::BoxKind::QuestionWithCancel:
      return got == QMessageBox::Yes  ? platform::BoxAnswer::Yes
             : got == QMessageBox::No ? platform::BoxAnswer::No
                                      : platform::BoxAnswer::Cancel;
  }
  return platform::BoxAnswer::Cancel;
}

Image FromQImage(const QImage& source) {
  QImage q = source.convertToFormat(QImage::Format_ARGB32);
  Image out;
  out.width = q.width();
  out.height = q.height();
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(q.constScanLine(y));
    std::copy(row, row + out.width, out.pixels.begin() + static_cast<ptrdiff_t>(y) * out.width);
  }
  return out;
}

QImage ToQImage(const Image& image) {
  QImage q(image.width, image.height, QImage::Format_ARGB32);
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(q.scanLine(y));
    std::copy(image.pixels.begin() + static_cast<ptrdiff_t>(y) * image.width,
              image.pixels.begin() + static_cast<ptrdiff_t>(y + 1) * image.width, row);
  }
  return q;
}

}  // namespace

bool Attach() {
  if (the != nullptr) return true;
  const char* platformName = std::getenv("QT_QPA_PLATFORM");
  bool named = platformName != nullptr && *platformName != '\0';
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!named && (x == nullptr || *x == '\0') && (wayland == nullptr || *wayland == '\0')) return false;
  Runtime& r = R();
  if (QApplication::instance() == nullptr) r.app = new QApplication(r.argc, r.argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QFont font(kFontFamily);
  font.setPixelSize(kFontPixels);
  QApplication::setFont(font);
  QApplication::setPalette(QApplication::style()->standardPalette());
  QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
  QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
  QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
  QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    ui::SetScreenSize(screen->geometry().width(), screen->geometry().height());
  }
  r.display = std::make_unique<DisplayImpl>();
  the = r.display.get();
  ui::AttachDisplay(the);
  ui::Loop().SetTurnHook(Turn);
  Tick();
  r.previousBoxes = platform::SetMessageBoxHandler(ShowBox);
  return true;
}

void Detach() {
  if (the == nullptr) return;
  Runtime& r = R();
  ui::AttachDisplay(nullptr);
  ui::Loop().SetTurnHook(nullptr);
  ui::Loop().CancelTimer(r.tick);
  r.tick = 0;
  platform::SetMessageBoxHandler(r.previousBoxes);
  the = nullptr;
  r.display.reset();
  DeleteLaterNow();
  QCoreApplication::processEvents();
}

bool Attached() { return the != nullptr; }

void ProcessEvents() {
  if (the == nullptr) return;
  the->Flush();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  DeleteLaterNow();
  the->Flush();
  SendToWindowSystem();
}

bool Grab(ui::HWND window, Image& image) {
  if (the == nullptr) return false;
  ProcessEvents();
  Entry* e = the->EntryOf(window);
  if (e == nullptr || e->widget == nullptr) return false;
  image = FromQImage(e->widget->grab().toImage());
  return true;
}

bool GrabMenu(ui::HMENU menu, Image& image) {
  if (the == nullptr || !ui::IsMenu(menu)) return false;
  ProcessEvents();
  std::unique_ptr<QMenu> q(the->BuildMenu(menu, 0, nullptr, true));
  q->popup(QPoint(0, 0));
  QCoreApplication::processEvents();
  image = FromQImage(q->grab().toImage());
  q->hide();
  return true;
}

bool GrabToolTip(Image& image, std::string& text) {
  if (the == nullptr) return false;
  ProcessEvents();
  text = the->toolTipText_;
  // The tooltip as Qt shows it: its label's look with the text.
  QLabel label(FromAnsi(text));
  label.setWindowFlags(Qt::ToolTip);
  label.setPalette(QToolTip::palette());
  label.setFont(QToolTip::font());
  label.setMargin(2);
  label.setFrameStyle(QFrame::Box | QFrame::Plain);
  label.adjustSize();
  image = FromQImage(label.grab().toImage());
  return !text.empty();
}

bool SavePng(const Image& image, const std::string& path) {
  return ToQImage(image).save(QString::fromStdString(path), "PNG");
}

bool LoadPng(const std::string& path, Image& image) {
  QImage q;
  if (!q.load(QString::fromStdString(path), "PNG")) return false;
  image = FromQImage(q);
  return true;
}

int64_t DifferentPixels(const Image& a, const Image& b, int channelTolerance) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  int64_t different = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    uint32_t p = a.pixels[i], q = b.pixels[i];
    for (int shift = 0; shift < 32; shift += 8) {
      int d = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF);
      if (std::abs(d) > channelTolerance) {
        ++different;
        break;
      }
    }
  }
  return different;
}

QWidget* WidgetOf(ui::HWND window) {
  if (the == nullptr) return nullptr;
  Entry* e = the->EntryOf(window);
  if (e == nullptr) return nullptr;
  return e->client != nullptr ? e->client : e->widget;
}

QWidget* KeyTarget(ui::HWND window) {
  if (the == nullptr) return nullptr;
  HWND top = window;
  while (top != 0 && (ui::GetWindowLong(top, ui::GWL_STYLE) & ui::WS_CHILD)) top = ui::GetParent(top);
  Entry* e = the->EntryOf(top);
  return e == nullptr ? nullptr : e->widget;
}

}  // namespace uiqt

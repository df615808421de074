// The Qt display against plain Qt widgets doing the same work, on Qt's
// offscreen platform.
//
// - dialog: a dialog of 40 controls (10 labels, 10 edit fields, 10 check
//   boxes, 5 push buttons, 5 list boxes) made from its template, shown with
//   every widget up to date, then destroyed, n times. Ours: the window
//   core's dialog with its display; the peer: a QDialog with the same 40
//   widgets at the same places, shown and deleted.
// - ownerlist: a list of n owner-drawn items painted page by page, every
//   item once. Ours: a list box whose items its owner draws through the
//   core's drawing contexts (WM_DRAWITEM); the peer: a QListView whose
//   delegate draws the same fill and text with QPainter.
//
// Each size runs ours and the peer alternately (which goes first swaps
// every repetition), 7 times; printed are the medians per item and the
// median, minimum and maximum of the paired ratios ours/peer.
//
// Usage: bench_display [repetitions] [dialog|ownerlist]
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Gdi.h"
#include "bench/Paired.h"
#include "platform/ui/core/Window.h"
#include "platform/ui/qt/QtDisplay.h"
#include "platform/ui/qt/QtDisplayInt.h"

namespace {

using bench::Compare;

// ---- the dialog ----

struct Control {
  const char* cls;
  uint32_t style;
  int x, y, cx, cy;
};

std::vector<Control> FortyControls() {
  std::vector<Control> out;
  for (int i = 0; i < 10; ++i) out.push_back({ui::kStaticClass, 0, 5, 5 + 14 * i, 40, 10});
  for (int i = 0; i < 10; ++i) out.push_back({ui::kEditClass, ui::WS_BORDER | ui::WS_TABSTOP, 50, 4 + 14 * i, 80, 12});
  for (int i = 0; i < 10; ++i) {
    out.push_back({ui::kButtonClass, ui::BS_AUTOCHECKBOX | ui::WS_TABSTOP, 140, 5 + 14 * i, 60, 10});
  }
  for (int i = 0; i < 5; ++i) out.push_back({ui::kButtonClass, ui::WS_TABSTOP, 210, 5 + 18 * i, 50, 14});
  for (int i = 0; i < 5; ++i) {
    out.push_back({ui::kListBoxClass, ui::WS_BORDER | ui::LBS_NOTIFY, 5 + 52 * i, 150, 48, 40});
  }
  return out;
}

intptr_t DialogProc(ui::HWND, ui::UINT message, ui::WPARAM, ui::LPARAM) { return message == ui::WM_INITDIALOG; }

void OursDialog(const ui::DialogTemplate& t, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    ui::HWND d = ui::CreateDialogIndirectParam(t, 0, DialogProc, 0);
    uiqt::ProcessEvents();
    ui::DestroyWindow(d);
    uiqt::ProcessEvents();
  }
}

void PeerDialog(const std::vector<Control>& controls, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    auto* d = new QDialog;
    d->resize(396, 328);
    int k = 0;
    for (const Control& c : controls) {
      QWidget* w;
      QString text = QStringLiteral("Item %1").arg(k++);
      if (c.cls == ui::kStaticClass) {
        w = new QLabel(text, d);
      } else if (c.cls == ui::kEditClass) {
        w = new QLineEdit(d);
      } else if (c.cls == ui::kListBoxClass) {
        w = new QListWidget(d);
      } else if ((c.style & ui::BS_TYPEMASK) == ui::BS_AUTOCHECKBOX) {
        w = new QCheckBox(text, d);
      } else {
        w = new QPushButton(text, d);
      }
      w->setGeometry(c.x * 3 / 2, c.y * 13 / 8, c.cx * 3 / 2, c.cy * 13 / 8);
    }
    d->show();
    QCoreApplication::processEvents();
    delete d;
    QCoreApplication::processEvents();
  }
}

// ---- the owner-drawn list ----

constexpr int kItemHeight = 16;
constexpr int kListWidth = 200;
constexpr int kListHeight = 320;

intptr_t ListProc(ui::HWND, ui::UINT message, ui::WPARAM, ui::LPARAM lParam) {
  if (message == ui::WM_MEASUREITEM) {
    reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lParam)->itemHeight = kItemHeight;
    return 1;
  }
  if (message == ui::WM_DRAWITEM) {
    const auto& item = *reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lParam);
    auto dc = static_cast<ui::HDC>(item.hDC);
    ui::FillRect(dc, item.rcItem, ui::GetSysColorBrush((item.itemState & ui::ODS_SELECTED) ? ui::COLOR_HIGHLIGHT
                                                                                             : ui::COLOR_WINDOW));
    ui::SetBkMode(dc, ui::TRANSPARENT);
    char text[32];
    std::snprintf(text, sizeof text, "Node %zu", static_cast<size_t>(item.itemData));
    ui::TextOut(dc, item.rcItem.left + 4, item.rcItem.top + 1, text);
    return 1;
  }
  return message == ui::WM_INITDIALOG;
}

class PeerDelegate : public QStyledItemDelegate {
 public:
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->fillRect(option.rect, Qt::white);
    p->setPen(Qt::black);
    p->drawText(option.rect.adjusted(4, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                QStringLiteral("Node %1").arg(index.row()));
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(10, kItemHeight); }
};

// Every item painted once: the list scrolled a page at a time.
void PaintAllPages(QListView* view, int count, QImage& target) {
  int page = kListHeight / kItemHeight;
  for (int top = 0; top < count; top += page) {
    view->scrollTo(view->model()->index(top, 0), QAbstractItemView::PositionAtTop);
    view->viewport()->render(&target);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::string only = argc > 2 ? argv[2] : "";
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!uiqt::Attach()) {
    std::fprintf(stderr, "bench_display: no Qt platform\n");
    return 1;
  }
  std::printf("%-10s %9s %12s %12s %8s %8s %8s\n", "work", "n", "ours us/it", "peer us/it", "median", "min",
              "max");

  std::vector<Control> controls = FortyControls();
  ui::DialogTemplate t;
  t.caption = "Forty";
  t.cx = 264;
  t.cy = 202;
  int k = 0;
  for (const Control& c : controls) {
    ui::DialogItemTemplate item;
    item.className = c.cls;
    item.text = QStringLiteral("Item %1").arg(k).toStdString();
    item.id = 100 + k++;
    item.style = c.style | ui::WS_VISIBLE;
    item.x = c.x;
    item.y = c.y;
    item.cx = c.cx;
    item.cy = c.cy;
    t.items.push_back(item);
  }
  t.style = ui::WS_VISIBLE;
  for (size_t n : {100, 1000}) {
    if (!only.empty() && only != "dialog") break;
    Compare("dialog", n, repetitions, [&] { OursDialog(t, n); }, [&] { PeerDialog(controls, n); }, 1e6);
  }

  QImage target(kListWidth, kListHeight, QImage::Format_ARGB32);
  for (int n : {1000, 10000}) {
    if (!only.empty() && only != "ownerlist") break;
    ui::DialogTemplate lt;
    lt.cx = kListWidth * 4 / 6 + 10;
    lt.cy = kListHeight * 8 / 13 + 10;
    ui::DialogItemTemplate list;
    list.className = ui::kListBoxClass;
    list.id = 20;
    list.style = ui::WS_VISIBLE | ui::LBS_OWNERDRAWFIXED | ui::WS_VSCROLL;
    list.cx = kListWidth * 4 / 6;
    list.cy = kListHeight * 8 / 13;
    lt.items.push_back(list);
    lt.style = ui::WS_VISIBLE;
    ui::HWND d = ui::CreateDialogIndirectParam(lt, 0, ListProc, 0);
    ui::HWND l = ui::GetDlgItem(d, 20);
    for (int i = 0; i < n; ++i) ui::SendMessage(l, ui::LB_ADDSTRING, 0, i);
    uiqt::ProcessEvents();
    auto* oursView = static_cast<QListView*>(uiqt::WidgetOf(l));

    QListView peerView;
    QStandardItemModel model(n, 1);
    peerView.setModel(&model);
    PeerDelegate delegate;
    peerView.setItemDelegate(&delegate);
    peerView.setUniformItemSizes(true);
    peerView.resize(oursView->size());
    peerView.show();
    QCoreApplication::processEvents();

    Compare("ownerlist", static_cast<size_t>(n), repetitions, [&] { PaintAllPages(oursView, n, target); },
            [&] { PaintAllPages(&peerView, n, target); }, 1e6);
    ui::DestroyWindow(d);
    uiqt::ProcessEvents();
  }
  uiqt::Detach();
  return 0;
}

#include "tray-qt/TrayItem.h"

#include "tray-qt/AppIcon.h"
#include "tray-qt/PanelWindow.h"
#include "tray-qt/SharePanel.h"
#include "tray-qt/SymbolPainter.h"
#include "tray-qt/WindowActivation.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <array>
#include <cmath>

namespace quenmire::tray_qt {

using tray::MakeStatusItem;
using tray::StatusItemView;
using tray::StatusItemWiring;
using tray::StatusSymbol;

namespace {

// The sizes trays ask for, from a small panel at scale 1 to a large one at
// scale 2 and more.
constexpr std::array<int, 9> traySizes{16, 20, 22, 24, 32, 44, 48, 64, 96};

// How often, and how many times, the item looks for the tray's colour
// before the tray has placed it.
constexpr int trayLookMilliseconds = 500;
constexpr int trayLooksAtMost = 20;

} // namespace

TrayItem::TrayItem(StatusItemWiring wiring, Options options)
    : wiring_(std::move(wiring)), options_(std::move(options)), trayLook_(options_.look),
      breath_(StatusSymbol::breath(), options_.clock), breathTimer_(std::make_unique<QTimer>()),
      trayWatch_(std::make_unique<QTimer>()) {
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    window_ = std::make_unique<PanelWindow>(trayAvailable, [this] {
        if (wiring_.panelClosed) wiring_.panelClosed();
    });
    window_->setWindowIcon(AppIcon::icon());
    panel_ = new SharePanel(*wiring_.state, wiring_.actions, options_.display, options_.look,
                            options_.versionLine);
    window_->layout()->addWidget(panel_);

    tray_ = std::make_unique<QSystemTrayIcon>();
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) &&
                             wiring_.activated)
                             wiring_.activated();
                     });

    breathTimer_->setSingleShot(true);
    breathTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(breathTimer_.get(), &QTimer::timeout, [this] { breatheStep(); });

    updateIcon();
    // Shown even where no tray is offered yet: Qt puts the item into a tray
    // that comes later.
    tray_->show();
    // The tray places the item a moment after it is shown; only then can
    // its colour be seen.
    trayWatch_->setInterval(trayLookMilliseconds);
    QObject::connect(trayWatch_.get(), &QTimer::timeout, [this] {
        if (lookAtTray()) drawIcon();
        if (tray_->geometry().isValid() || ++trayLooks_ >= trayLooksAtMost) trayWatch_->stop();
    });
    trayWatch_->start();

    // Qt has made the window that has the focus the active one by now.
    focusWatch_ = std::make_unique<QObject>();
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, focusWatch_.get(), [this] {
        const bool active = isPanelActive();
        if (active == panelWasActive_) return;
        panelWasActive_ = active;
        if (active && wiring_.panelActivated) wiring_.panelActivated();
    });
}

TrayItem::~TrayItem() {
    trayWatch_->stop();
    breathTimer_->stop();
    window_->retire();
}

MakeStatusItem TrayItem::maker(Options options) {
    return [options = std::move(options)](StatusItemWiring wiring) -> std::unique_ptr<StatusItemView> {
        return std::make_unique<TrayItem>(std::move(wiring), options);
    };
}

void TrayItem::updateIcon() {
    symbol_ = StatusSymbol::forState(*wiring_.state);
    const auto& display = *options_.display;
    breathe(
        StatusSymbol::breathes(wiring_.state->icon(), display.reduceMotion(), display.increaseContrast()));
    lookAtTray();
    drawIcon();
}

std::optional<QColor> TrayItem::screenBehind(const QRect& item) {
    if (!item.isValid()) return std::nullopt;
    QScreen* screen = QGuiApplication::screenAt(item.center());
    if (!screen) return std::nullopt;
    const QPoint corner = item.topLeft() - screen->geometry().topLeft();
    const QImage seen = screen->grabWindow(0, corner.x(), corner.y(), 1, 1).toImage();
    if (seen.isNull()) return std::nullopt;
    return seen.pixelColor(0, 0);
}

bool TrayItem::lookAtTray() {
    const std::optional<QColor> background =
        options_.trayBackground ? options_.trayBackground(tray_->geometry()) : std::nullopt;
    const PanelLook look = background ? options_.look.onBackground(*background) : options_.look;
    if (look.palette == trayLook_.palette) return false;
    trayLook_ = look;
    return true;
}

bool TrayItem::trayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayItem::breathe(bool on) {
    if (!on) {
        breathTimer_->stop();
        breath_.stop();
        return;
    }
    if (!breathing()) breatheStep();
}

void TrayItem::breatheStep() {
    // A breath begins only where a tray shows the item; until one does, the
    // item stands at full strength and looks for a tray now and then. A
    // tray that goes mid-breath is found gone as the next breath begins,
    // with the item back at full strength for a tray that comes later.
    const bool beginning = !breath_.running() || (shownFrame_ == 0 && breath_.frameNow() != 0);
    if (beginning && !options_.trayShown()) {
        breath_.stop();
        breathTimer_->start(absentTrayLookMilliseconds);
        return;
    }
    if (!breath_.running()) breath_.start();
    drawIcon();
    followBreath();
}

void TrayItem::followBreath() {
    const int wait = static_cast<int>(std::ceil(breath_.nextFrameIn().value_or(0) * 1000));
    breathTimer_->start(std::max(1, wait));
}

bool TrayItem::breathing() const {
    return breathTimer_->isActive();
}

int TrayItem::breathWaitMilliseconds() const {
    return breathTimer_->interval();
}

void TrayItem::drawIcon() {
    const QColor colour = trayLook_.colour(symbol_.tone);
    if (shapes_.empty() || shapesName_ != symbol_.name || shapesColour_ != colour) {
        shapes_.clear();
        shapes_.push_back(SymbolPainter::render(symbol_.name, options_.iconPixels, colour));
        // Drawn anew at each size rather than scaled, so that every one is sharp.
        for (const int pixels : traySizes)
            shapes_.push_back(SymbolPainter::render(symbol_.name, pixels, colour));
        shapesName_ = symbol_.name;
        shapesColour_ = colour;
        frames_.assign(static_cast<std::size_t>(breath_.frames()), std::nullopt);
        shownFrame_.reset();
    }
    const int frame = breath_.frameNow();
    if (shownFrame_ != frame) {
        auto& drawn = frames_[static_cast<std::size_t>(frame)];
        const double alpha = breath_.strength(frame);
        if (!drawn) {
            Frame made{SymbolPainter::faded(shapes_.front(), alpha), QIcon()};
            for (std::size_t i = 1; i < shapes_.size(); ++i)
                made.icon.addPixmap(QPixmap::fromImage(SymbolPainter::faded(shapes_[i], alpha)));
            drawn = std::move(made);
        }
        alpha_ = alpha;
        picture_ = drawn->picture;
        tray_->setIcon(drawn->icon);
        shownFrame_ = frame;
    }
    if (shownLabel_ != symbol_.label) {
        tray_->setToolTip(QString::fromStdString(symbol_.label));
        // Without a tray the panel's window stands for the item: its icon
        // text, which task bars show, is the item's label.
        window_->setWindowIconText(QString::fromStdString(symbol_.label));
        shownLabel_ = symbol_.label;
    }
}

QIcon TrayItem::trayIcon() const {
    return tray_->icon();
}

bool TrayItem::trayOffered() const {
    return trayAvailable();
}

bool TrayItem::isPanelShown() const {
    return window_->isVisible();
}

bool TrayItem::isPanelActive() const {
    // A shown popup counts as active: Qt says so of any.
    return window_->isVisible() && window_->isActiveWindow();
}

void TrayItem::showPanel(const tray::StartupIdentity& asked) {
    if (window_->isVisible()) {
        // Made an icon by the window manager, it is still visible to Qt:
        // taking its normal state back maps it again.
        window_->showNormal();
        window_->raise();
        activateWindow(*window_, asked);
        return;
    }
    window_->setPopup(trayOffered());
    panel_->redraw();
    window_->adjustSize();
    place();
    window_->show();
    window_->raise();
    activateWindow(*window_, asked);
}

void TrayItem::hidePanel() {
    window_->hide();
}

void TrayItem::setPanelHold(tray::PanelDecisions::PanelHold hold) {
    window_->setHold(hold);
}

void TrayItem::place() {
    if (!window_->isPopup()) return;
    // Under the tray item when the tray says where it is, else at the top
    // right corner of the screen, where trays usually sit; always inside
    // the screen.
    const QRect item = tray_->geometry();
    QScreen* screen = item.isValid() ? QGuiApplication::screenAt(item.center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QSize size = window_->size();
    QPoint at = item.isValid() ? QPoint(item.center().x() - size.width() / 2, item.bottom() + 4)
                               : QPoint(room.right() - size.width() - 8, room.top() + 8);
    if (item.isValid() && at.y() + size.height() > room.bottom()) at.setY(item.top() - 4 - size.height());
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - size.width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
    window_->move(at);
}

} // namespace quenmire::tray_qt

/*
 * Sets up the one Qt application and the look that panel tests draw with, and compares drawn
 * pictures with stored ones. `look` calls `ensure` first, as fonts and styles need the
 * application. A comparison brings both pictures to one pixel format, requires a reference of the
 * same size, then counts the pixels beyond the tolerance. Its result is empty for a match or a
 * rewritten reference, and otherwise a reason that a test can print.
 */
#include "PanelTestApp.h"

#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cstdlib>

namespace PanelTestApp {

namespace {

// A channel may be off by this much (font smoothing differs a little
// between FreeType builds) ...
constexpr int channelTolerance = 40;
// ... and this share of pixels may be off by more.
constexpr double differingShare = 0.005;

} // namespace

void ensure() {
    if (QApplication::instance()) return;
    // Qt reads the platform while the application is constructed, so this must come before it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to `argc` and the `argv` pointer, so both must live as long
    // as it does.
    static int argc = 1;
    static char name[] = "tray_qt_tests";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends: the Qt objects of every test need it.
    new QApplication(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
}

quenmire::tray_qt::PanelLook look() {
    ensure();
    QFont font("DejaVu Sans");
    // A size in pixels, unlike one in points, does not change with the screen's resolution.
    font.setPixelSize(12);
    font.setHintingPreference(QFont::PreferNoHinting);
    return {font, QApplication::style()->standardPalette()};
}

std::string compareWithReference(const QImage& picture, const std::string& name) {
    const QString references = QStringLiteral(QUENMIRE_PANEL_REFERENCES);
    const QString referencePath = references + "/" + QString::fromStdString(name) + ".png";
    // With 32 bits a pixel in both pictures, their rows can be read as `QRgb` below.
    const QImage actual = picture.convertToFormat(QImage::Format_ARGB32);
    // Returns before any comparison, so in this mode a changed picture passes and becomes the
    // reference.
    if (qEnvironmentVariable("QUENMIRE_UPDATE_PANEL_REFERENCES") == "1") {
        QDir().mkpath(references);
        return actual.save(referencePath) ? "" : "could not write " + referencePath.toStdString();
    }
    const QString actualPath =
        QStringLiteral(QUENMIRE_PANEL_ACTUALS) + "/" + QString::fromStdString(name) + ".png";
    auto keepActual = [&](const std::string& why) {
        QDir().mkpath(QStringLiteral(QUENMIRE_PANEL_ACTUALS));
        actual.save(actualPath);
        return why + "; the picture drawn is " + actualPath.toStdString() +
               " (set QUENMIRE_UPDATE_PANEL_REFERENCES=1 to take it as the reference)";
    };
    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_ARGB32);
    // A file that is absent or unreadable loads as a null image, which stays null when converted.
    if (reference.isNull()) return keepActual("no reference picture " + referencePath.toStdString());
    if (reference.size() != actual.size())
        return keepActual("the picture is " + std::to_string(actual.width()) + "x" +
                          std::to_string(actual.height()) + ", the reference " +
                          std::to_string(reference.width()) + "x" + std::to_string(reference.height()));
    long differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            // The worst channel decides: a difference of 40 is tolerated, one of 41 counts the
            // pixel once, however many channels differ.
            const int worst =
                std::max({std::abs(qRed(a[x]) - qRed(r[x])), std::abs(qGreen(a[x]) - qGreen(r[x])),
                          std::abs(qBlue(a[x]) - qBlue(r[x])), std::abs(qAlpha(a[x]) - qAlpha(r[x]))});
            if (worst > channelTolerance) ++differing;
        }
    }
    // Rounded down: a picture of 300 by 101 pixels gives 151.5, so 151 may differ.
    const long allowed = static_cast<long>(differingShare * actual.width() * actual.height());
    if (differing > allowed)
        return keepActual(std::to_string(differing) + " pixels differ from the reference, at most " +
                          std::to_string(allowed) + " may");
    return "";
}

} // namespace PanelTestApp

// Fontconfig keeps a little of its configuration until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function by its C name and ignores leaks whose stack passes through
    // the named library.
    return "leak:libfontconfig.so\n";
}

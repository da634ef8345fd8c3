// quenmire-icons: draws the application's icon for installing, at build
// time. Into the folder it is given it writes the icon theme's layout:
// scalable/apps/NAME.svg and NxN/apps/NAME.png at every usual size.

#include "tray-qt/AppIcon.h"

#include <QDir>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

// Any failed step gives false: the folder, opening the file for painting, or finishing it. The
// caller then ends the program with status 1.
bool writeScalable(const QString& folder, const QString& name) {
    if (!QDir().mkpath(folder)) return false;
    constexpr int side = 256;
    QSvgGenerator svg;
    svg.setFileName(folder + "/" + name + ".svg");
    svg.setSize(QSize(side, side));
    // The view box spans the same 256 units as the size, so the coordinates that paint draws in
    // map one to one and the picture scales as a whole.
    svg.setViewBox(QRect(0, 0, side, side));
    svg.setTitle(QStringLiteral("Quenmire Server"));
    // Declared after the generator, so it is destroyed first and never outlives the device it
    // paints on.
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    quenmire::tray_qt::AppIcon::paint(painter, side);
    return painter.end();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quenmire-icons FOLDER\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLatin1(quenmire::tray_qt::AppIcon::name());
    if (!writeScalable(root + "/scalable/apps", name)) {
        std::fprintf(stderr, "quenmire-icons: could not write the scalable icon into %s\n", argv[1]);
        return 1;
    }
    // A size of 48 goes to FOLDER/48x48/apps, since one arg call fills both %1 marks. The first
    // failure stops the run, and files already written stay.
    for (const int pixels : quenmire::tray_qt::AppIcon::sizes) {
        const QString folder = root + QStringLiteral("/%1x%1/apps").arg(pixels);
        if (!QDir().mkpath(folder) ||
            !quenmire::tray_qt::AppIcon::render(pixels).save(folder + "/" + name + ".png")) {
            std::fprintf(stderr, "quenmire-icons: could not write the %dx%d icon into %s\n", pixels, pixels,
                         argv[1]);
            return 1;
        }
    }
    return 0;
}

// kelvra-app-icon FOLDER: writes the application icon as kelvra.svg and kelvra.png (256 px) into
// FOLDER, for the install step.
#include "ui/shell/application_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The program name counts as the first argument, so one FOLDER makes two. Wrong usage exits
    // with 2, a failed write with 1.
    if (arguments.size() != 2) {
        std::fputs("Usage: kelvra-app-icon FOLDER\n", stderr);
        return 2;
    }
    const QDir folder(arguments.at(1));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "kelvra-app-icon: cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }
    QSaveFile svg(folder.filePath(QStringLiteral("kelvra.svg")));
    // QSaveFile writes to a temporary file and commit() renames it into place, so a failure at any
    // of the three steps leaves an existing kelvra.svg as it was.
    if (!svg.open(QIODevice::WriteOnly) || svg.write(kelvra::ApplicationIcon::svg()) < 0 || !svg.commit()) {
        std::fprintf(stderr, "kelvra-app-icon: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    const QString png = folder.filePath(QStringLiteral("kelvra.png"));
    // Written directly to its final name; if this fails, the new SVG stays.
    if (!kelvra::ApplicationIcon::image(256).save(png, "PNG")) {
        std::fprintf(stderr, "kelvra-app-icon: cannot write %s\n", qPrintable(png));
        return 1;
    }
    return 0;
}

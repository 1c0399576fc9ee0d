// bench_barewindow SPAWN_NS WIDTHxHEIGHT: the peer of the program's start-up, a bare Qt window
// of the same size shown the same way, linked to nothing but Qt Widgets.

#include "ExposeProbe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    const QStringList size = args[2].split(u'x');
    QWidget window;
    window.resize(size.value(0).toInt(), size.value(1).toInt());
    bench::ExposeProbe probe(window, args[1].toLongLong());
    window.show();
    return app.exec();
}
